import { base } from './base';

export const BoltIcon = () => (
  <svg {...base} width={16} height={16}>
    <path d="M13 2 3 14h9l-1 8 10-12h-9Z" />
  </svg>
);
