import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { setupDesktop } from '../../../test/helpers';
import { testUser } from '../../../test/users';
import { useAppStore, useAuthStore, type FeatureFlags } from '../../../platform';
import type { FakeDesktop } from '../../../platform/testing';
import { useConsultStore } from '../../service';
import { ChatToolbar, ConsultQuotaBar, StepProgressBar } from './ChatToolbar';

let desktop: FakeDesktop;
beforeEach(() => {
  desktop = setupDesktop(['main']);
});

function mount(flags: Partial<FeatureFlags> = {}) {
  useAuthStore.setState({ token: 'tok-1', user: testUser(flags) });
  const on = { onModeChange: vi.fn(), onHistory: vi.fn(), onNewReport: vi.fn() };
  render(<ChatToolbar {...on} />);
  return on;
}

const menuButton = () => screen.getByRole('button', { expanded: false, name: /レポート作成|レポートチェック|診断相談/ });
const entries = () =>
  screen.getAllByRole('menuitemradio').map((e) => `${e.getAttribute('aria-checked') === 'true' ? '✓' : ' '}${e.textContent}`);

describe('ChatToolbar', () => {
  it('shows the feature buttons by flag; each opens its window with the session alone', async () => {
    mount({ searchQaEnabled: true, aggregationEnabled: true, tnmReferenceEnabled: true });
    for (const [label, cmd] of [
      ['AI検索', 'open_search_qa_panel'],
      ['集約', 'open_aggregation_view'],
      ['TNM', 'open_tnm_ref_panel'],
    ] as const) {
      await userEvent.click(screen.getByRole('button', { name: label }));
      const [call] = desktop.callsTo(cmd);
      expect(JSON.parse(decodeURIComponent(String(call?.args.initData)))).toEqual({ token: 'tok-1', user: testUser({ searchQaEnabled: true, aggregationEnabled: true, tnmReferenceEnabled: true }) });
    }
  });

  it('hides the feature buttons without their flags; history and new report are always there', async () => {
    const on = mount();
    for (const label of ['AI検索', '集約', 'TNM']) expect(screen.queryByRole('button', { name: label })).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: '履歴' }));
    await userEvent.click(screen.getByRole('button', { name: '新規' }));
    expect(on.onHistory).toHaveBeenCalledOnce();
    expect(on.onNewReport).toHaveBeenCalledOnce();
  });
});

describe('WorkModeMenu', () => {
  it('names the current mode and lists what the user may use, the current entry checked', async () => {
    useAppStore.setState({ mode: 'create', subMode: 'checkup' });
    mount({ checkupModeEnabled: true, emergencyModeEnabled: true, consultEnabled: true });
    expect(menuButton()).toHaveTextContent('レポート作成健康診断');
    await userEvent.click(menuButton());
    expect(entries()).toEqual([
      ' ノーマル一般的な読影レポート',
      '✓健康診断健診向けレポート形式',
      ' 夜間救急救急読影用の簡潔形式',
      ' レポートチェック既存レポートの校正・確認',
      ' 診断相談画像所見の鑑別・相談',
    ]);
  });

  it('offers only ノーマル and レポートチェック without the flags', async () => {
    useAppStore.setState({ mode: 'check' });
    mount();
    expect(menuButton()).toHaveTextContent('レポートチェック');
    await userEvent.click(menuButton());
    expect(entries()).toEqual([' ノーマル一般的な読影レポート', '✓レポートチェック既存レポートの校正・確認']);
  });

  it('a pick closes the menu and reports the mode, with the sub-mode for a report; the current one too', async () => {
    useAppStore.setState({ mode: 'consult' });
    const on = mount({ emergencyModeEnabled: true, consultEnabled: true });
    expect(menuButton()).toHaveTextContent('診断相談');
    await userEvent.click(menuButton());
    await userEvent.click(screen.getByRole('menuitemradio', { name: /夜間救急/ }));
    expect(screen.queryByRole('menu')).toBeNull();
    await userEvent.click(menuButton());
    await userEvent.click(screen.getByRole('menuitemradio', { name: /診断相談/ }));
    expect(on.onModeChange.mock.calls).toEqual([['create', 'emergency'], ['consult', undefined]]);
  });

  it('a press outside closes it; a press inside does not', async () => {
    mount();
    await userEvent.click(menuButton());
    await userEvent.pointer({ keys: '[MouseLeft>]', target: screen.getByRole('menu') });
    expect(screen.getByRole('menu')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: '履歴' }));
    expect(screen.queryByRole('menu')).toBeNull();
  });
});

describe('StepProgressBar', () => {
  const states = () => [...document.querySelectorAll('.vq-steps__dot')].map((d) => d.getAttribute('data-state'));

  it.each([
    [5, '作成 ▸ ④ 確定', ['done', 'done', 'done', 'done', 'current']],
    [2, '', ['done', 'current', 'todo', 'todo', 'todo']],
    [0, '本日のサマリー', ['todo', 'todo', 'todo', 'todo', 'todo']],
  ])('step %i "%s"', (step, label, expected) => {
    render(<StepProgressBar currentStep={step} stepLabel={label} />);
    expect(states()).toEqual(expected);
    if (label) expect(screen.getByText(label)).toBeInTheDocument();
  });

  it('shows nothing at step 0 without a label', () => {
    const { container } = render(<StepProgressBar currentStep={0} stepLabel="" />);
    expect(container).toBeEmptyDOMElement();
  });
});

describe('ConsultQuotaBar', () => {
  it.each([
    [4, 50, '残り 4/50 回', 'dim'],
    [3, 50, '残り 3/50 回', 'warning'],
    [0, 50, '残り 0/50 回', 'danger'],
    [-1, 50, '残り -1/50 回', 'danger'],
  ])('%i of %i reads "%s" (%s)', (remaining, limit, text, tone) => {
    useConsultStore.setState({ remaining, monthlyQuota: limit });
    render(<ConsultQuotaBar />);
    expect(screen.getByText(text)).toHaveAttribute('data-tone', tone);
    expect(screen.getByText('💬 診断相談')).toBeInTheDocument();
  });

  it('shows the title alone with a limit of 0', () => {
    useConsultStore.setState({ remaining: 0, monthlyQuota: 0 });
    render(<ConsultQuotaBar />);
    expect(screen.queryByText(/残り/)).toBeNull();
  });
});
