import { beforeEach, describe, expect, it, vi } from 'vitest';
import { applyFieldEditAction } from './field-edit';

let execCommand: ReturnType<typeof vi.fn>;

beforeEach(() => {
  document.body.innerHTML = `
    <textarea id="area">所見</textarea>
    <textarea id="locked" readonly></textarea>
    <textarea id="off" disabled></textarea>
    <input id="line" value="abc" />
    <input id="box" type="checkbox" />
    <button id="btn">送信</button>`;
  execCommand = vi.fn(() => true);
  Object.defineProperty(document, 'execCommand', { value: execCommand, configurable: true, writable: true });
});

describe('applyFieldEditAction', () => {
  it.each([
    { focus: 'area', action: 'newline', result: true, command: ['insertText', false, '\n'] },
    { focus: 'area', action: 'backspace', result: true, command: ['delete', false] },
    { focus: 'line', action: 'backspace', result: true, command: ['delete', false] },
    { focus: 'line', action: 'newline', result: false, command: null },
    { focus: 'locked', action: 'backspace', result: false, command: null },
    { focus: 'off', action: 'newline', result: false, command: null },
    { focus: 'box', action: 'backspace', result: false, command: null },
    { focus: 'btn', action: 'newline', result: false, command: null },
    { focus: null, action: 'backspace', result: false, command: null },
  ])('$action with the focus on $focus', ({ focus, action, result, command }) => {
    if (focus) document.getElementById(focus)!.focus();
    expect(applyFieldEditAction(action)).toBe(result);
    if (command) expect(execCommand).toHaveBeenCalledWith(...command);
    else expect(execCommand).not.toHaveBeenCalled();
  });

  it('answers what the editing command answers', () => {
    execCommand.mockReturnValue(false);
    document.getElementById('area')!.focus();
    expect(applyFieldEditAction('newline')).toBe(false);
  });
});
