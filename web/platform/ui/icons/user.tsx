import { base } from './base';

export const UserIcon = () => (
  <svg {...base} width={16} height={16}>
    <circle cx="12" cy="8" r="4" />
    <path d="M4 21a8 8 0 0 1 16 0" />
  </svg>
);
