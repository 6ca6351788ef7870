import { base } from './base';

export const CrossedCircleIcon = () => (
  <svg {...base} width={16} height={16}>
    <circle cx="12" cy="12" r="10" />
    <path d="m15 9-6 6" />
    <path d="m9 9 6 6" />
  </svg>
);
