import { base } from './base';

export const PuzzleIcon = () => (
  <svg {...base} width={16} height={16}>
    <path d="M10 3h4v2a2 2 0 1 0 4 0V3h3v7h-2a2 2 0 1 0 0 4h2v7h-7v-2a2 2 0 1 0-4 0v2H3v-7h2a2 2 0 1 0 0-4H3V3Z" />
  </svg>
);
