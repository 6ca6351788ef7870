// The session's token usage and cost, with one line per recorded call on hover.
import type { TokenUsage } from '../../service';
import { useEditor } from '../store';
import './header.css';

// Digit grouping of the web view's locale.
const grouped = (n: number) => n.toLocaleString();

export const formatTokenUsage = (totalTokens: number, totalCostUsd: number): string =>
  `${grouped(totalTokens)} tok / $${totalCostUsd.toFixed(4)}`;

export const tokenUsageLines = (calls: readonly TokenUsage[]): string =>
  calls.map((c) => `${c.model}: ${grouped(c.prompt_tokens)}+${grouped(c.completion_tokens)} tok`).join('\n');

export function TokenUsageBadge() {
  const usage = useEditor((s) => s.sessionTokenUsage);
  if (usage.totalTokens === 0) return null;
  return (
    <span className="vq-token-usage" title={tokenUsageLines(usage.calls)}>
      {formatTokenUsage(usage.totalTokens, usage.totalCostUsd)}
    </span>
  );
}
