import { base } from './base';

export const TagIcon = () => (
  <svg {...base} width={16} height={16}>
    <path d="M20.6 13.4 13.4 20.6a2 2 0 0 1-2.8 0L3 13V3h10l7.6 7.6a2 2 0 0 1 0 2.8Z" />
    <path d="M7.5 7.5h.01" />
  </svg>
);
