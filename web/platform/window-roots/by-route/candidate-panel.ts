export { CandidatePanel as default } from '../../../panels';
