import { base } from './base';

export const ChevronDownIcon = () => (
  <svg {...base} width={12} height={12}>
    <path d="m6 9 6 6 6-6" />
  </svg>
);
