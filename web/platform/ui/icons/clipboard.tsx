import { base } from './base';

export const ClipboardIcon = () => (
  <svg {...base} width={16} height={16}>
    <rect x="8" y="2" width="8" height="4" rx="1" />
    <path d="M16 4h2a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2h2" />
    <path d="M8 12h8M8 16h5" />
  </svg>
);
