import { base } from './base';

export const CheckIcon = () => (
  <svg {...base} width={16} height={16}>
    <path d="M20 6 9 17l-5-5" />
  </svg>
);
