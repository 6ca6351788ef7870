import { base } from './base';

export const GlobeIcon = () => (
  <svg {...base} width={16} height={16}>
    <circle cx="12" cy="12" r="10" />
    <path d="M2 12h20" />
    <path d="M12 2a15 15 0 0 1 0 20 15 15 0 0 1 0-20Z" />
  </svg>
);
