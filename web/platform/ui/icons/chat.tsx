import { base } from './base';

export const ChatIcon = () => (
  <svg {...base} width={18} height={18}>
    <path d="M21 15a2 2 0 0 1-2 2H7l-4 4V5a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2Z" />
    <path d="M8 9h8" />
    <path d="M8 13h5" />
  </svg>
);
