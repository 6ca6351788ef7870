export { NegativeFindingsPanel, negativeFindingsInputs } from './NegativeFindingsPanel';
