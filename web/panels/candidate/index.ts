// The candidate panel and its service calls.
export { CandidatePanel } from './CandidatePanel';
export { generateCandidatesSync, streamCandidates } from './candidates';
export type { CandidateData, CandidateHandlers, CandidateSection } from './candidates';
