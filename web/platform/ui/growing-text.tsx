import { memo, useRef, type ReactNode } from 'react';

// Once this long, a piece of the text is cut off at its next line break into a block of its own.
const BLOCK_CHARS = 400;

interface Blocks {
  /** Settled pieces, each ending with a line break. */
  blocks: string[];
  /** Where the unsettled tail starts. */
  settled: number;
}

/**
 * `text` cut into settled blocks and the tail, going on from `prev` when `text` still holds
 * prev's blocks (the text grew): only the tail is looked at, so the work per call does not grow
 * with the text. A text that no longer starts with them (a stream started again) is cut afresh.
 */
export function growBlocks(prev: Blocks, text: string): Blocks {
  const last = prev.blocks.at(-1);
  const keeps = last !== undefined && text.length >= prev.settled && text.startsWith(last, prev.settled - last.length);
  const blocks = keeps ? prev.blocks : [];
  let start = keeps ? prev.settled : 0;
  let cut: number;
  const grown: string[] = [];
  while ((cut = text.indexOf('\n', start + BLOCK_CHARS - 1)) !== -1) {
    grown.push(text.slice(start, cut + 1));
    start = cut + 1;
  }
  if (grown.length === 0 && keeps) return prev;
  return { blocks: [...blocks, ...grown], settled: start };
}

// A settled block is never rendered again: React leaves its DOM alone and the web view does not
// lay it out again, however many frames the tail still grows. (A line break at a block's end
// breaks the line as it would inside one text.)
const Block = memo(function Block({ text, lazy }: { text: string; lazy: boolean }) {
  return <div style={lazy ? LAZY : undefined}>{text}</div>;
});

// A block out of view is not laid out until it comes near it (its height guessed until then,
// and remembered once it was laid out): a long text shown at once costs the frame only what is
// in view.
const LAZY = { contentVisibility: 'auto', containIntrinsicSize: 'auto 240px' } as const;

/**
 * A growing text (a streamed draft), laid out by blocks so that a frame lays out only its tail:
 * the settled blocks keep their layout, the last one holds the rest with `after` (the caret).
 * `lazy`, for a long text shown whole at once: blocks out of view are laid out only as they come
 * into view.
 */
export function GrowingText({
  text,
  className,
  after,
  lazy = false,
}: {
  text: string;
  className?: string;
  after?: ReactNode;
  lazy?: boolean;
}) {
  const cache = useRef<Blocks>({ blocks: [], settled: 0 });
  const cut = growBlocks(cache.current, text);
  cache.current = cut;
  return (
    <div className={className}>
      {cut.blocks.map((block, i) => (
        <Block key={i} text={block} lazy={lazy} />
      ))}
      <div>
        {text.slice(cut.settled)}
        {after}
      </div>
    </div>
  );
}
