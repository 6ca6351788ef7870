import { base } from './base';

export const KeyboardIcon = () => (
  <svg {...base} width={16} height={16}>
    <rect x="2" y="5" width="20" height="14" rx="2" />
    <path d="M6 9h.01M10 9h.01M14 9h.01M18 9h.01M6 13h.01M18 13h.01" />
    <path d="M10 13h4" />
    <path d="M7 16h10" />
  </svg>
);
