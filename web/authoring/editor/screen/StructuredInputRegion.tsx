// Step 0's structured input of the emergency sub-mode: the template's form in a region whose
// height the doctor drags.
import { useRef, type PointerEvent as ReactPointerEvent, type RefObject } from 'react';
import { StructuredFindingsForm, type StructuredValues } from '../../shared';
import type { DoctorTemplateSchema } from '../../service';
import type { StructuredFindingValue } from '../store';

export const MIN_STRUCTURED_HEIGHT = 80;
/** What the findings below keep of the step's area at the least. */
export const STRUCTURED_AREA_RESERVE = 120;

/** The dragged height, held between the minimum and the step's area less its reserve. */
export const clampStructuredHeight = (height: number, areaHeight: number): number =>
  Math.min(Math.max(height, MIN_STRUCTURED_HEIGHT), Math.max(MIN_STRUCTURED_HEIGHT, areaHeight - STRUCTURED_AREA_RESERVE));

// Each schema loaded anew gets a fresh form (the form keeps its values from its first render).
const schemaKeys = new WeakMap<object, number>();
let nextSchemaKey = 0;
const keyOf = (schema: object) => {
  if (!schemaKeys.has(schema)) schemaKeys.set(schema, ++nextSchemaKey);
  return schemaKeys.get(schema)!;
};

export interface StructuredInputRegionProps {
  schema: DoctorTemplateSchema;
  values: Record<string, StructuredFindingValue> | null;
  freeText: string;
  height: number | null;
  onHeight: (height: number) => void;
  /** The step's area, whose height bounds the drag. */
  area: RefObject<HTMLElement | null>;
  onChange: (values: StructuredValues, freeText: string) => void;
  onSubmit: (values: StructuredValues, freeText: string) => void;
}

export function StructuredInputRegion({ schema, values, freeText, height, onHeight, area, onChange, onSubmit }: StructuredInputRegionProps) {
  const region = useRef<HTMLDivElement>(null);

  const startDrag = (e: ReactPointerEvent) => {
    e.preventDefault();
    const startY = e.clientY;
    const startHeight = region.current?.getBoundingClientRect().height ?? 0;
    const areaHeight = area.current?.getBoundingClientRect().height ?? 0;
    const move = (ev: PointerEvent) => onHeight(clampStructuredHeight(startHeight + ev.clientY - startY, areaHeight));
    const end = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', end);
      window.removeEventListener('pointercancel', end);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', end);
    window.addEventListener('pointercancel', end);
  };

  return (
    <>
      <div
        ref={region}
        className="vq-editor__structured"
        data-testid="structured-region"
        style={height === null ? { maxHeight: 'min(52vh, 420px)' } : { height: `${height}px` }}
      >
        <div className="vq-editor__label">構造化入力</div>
        <StructuredFindingsForm
          key={keyOf(schema)}
          schema={schema}
          initialValues={values ?? {}}
          initialFreeText={freeText}
          confirmed={false}
          onChange={onChange}
          onSubmit={onSubmit}
        />
      </div>
      <div
        className="vq-editor__drag"
        role="separator"
        aria-orientation="horizontal"
        aria-label="構造化入力の高さを変更"
        data-testid="structured-drag"
        onPointerDown={startDrag}
      />
    </>
  );
}
