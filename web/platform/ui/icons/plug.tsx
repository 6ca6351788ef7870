import { base } from './base';

export const PlugIcon = () => (
  <svg {...base} width={16} height={16}>
    <path d="M9 2v6M15 2v6" />
    <path d="M6 8h12v3a6 6 0 0 1-12 0Z" />
    <path d="M12 17v5" />
  </svg>
);
