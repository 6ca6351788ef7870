import { base } from './base';

export const InfoIcon = () => (
  <svg {...base} width={16} height={16}>
    <circle cx="12" cy="12" r="10" />
    <path d="M12 16v-4" />
    <path d="M12 8h.01" />
  </svg>
);
