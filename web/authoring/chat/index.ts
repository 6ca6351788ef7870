// The chat work mode.
export * from './workflow';
