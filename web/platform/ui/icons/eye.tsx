import { base } from './base';

export const EyeIcon = () => (
  <svg {...base} width={16} height={16}>
    <path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12Z" />
    <circle cx="12" cy="12" r="3" />
  </svg>
);
