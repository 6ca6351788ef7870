import { base } from './base';

export const WindowIcon = () => (
  <svg {...base} width={16} height={16}>
    <rect x="3" y="4" width="18" height="16" rx="2" />
    <path d="M3 9h18" />
    <path d="M7 6.5h.01M10 6.5h.01" />
  </svg>
);
