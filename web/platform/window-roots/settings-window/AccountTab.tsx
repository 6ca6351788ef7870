// Account tab: the profile with sign-out, and in a staging build the service address.
import { useEffect, useRef, useState } from 'react';
import { tellTokenLeftBehind, useAuthStore } from '../../auth/auth-store';
import { PRODUCTION_API_BASE_URL, STAGING_API_BASE_URL, useSettingsStore } from '../../settings/settings-store';
import { ask, emit, invoke } from '../../shell';
import { Card, Row, Section } from './controls';
import { PASSWORD_PAGE_URL } from './sites';
import { isStagingBuild } from './staging';
import { GlobeIcon } from '../../ui/icons';

export const HEALTH_CHECK_TIMEOUT_MS = 5000;

/** The name of the environment an address points at. */
export function environmentName(apiBaseUrl: string): string {
  const url = apiBaseUrl.trim().replace(/\/$/, '');
  if (url === STAGING_API_BASE_URL) return 'Staging';
  if (url === PRODUCTION_API_BASE_URL) return '本番';
  return 'カスタム';
}

async function signOut() {
  let yes = false;
  try {
    yes = await ask('ログアウトしますか？');
  } catch {
    // A question that could not be asked counts as "no".
  }
  if (!yes) return;
  const gone = await useAuthStore
    .getState()
    .clearAuth()
    .catch(() => false);
  // The main window signs out too and tells the doctor when a token stayed on the disk; only
  // when it cannot be reached is it told here.
  const told = await emit('auth-logout').then(
    () => true,
    () => false,
  );
  if (!gone && !told) await tellTokenLeftBehind();
  await invoke('close_settings_window').catch(() => {});
}

function Profile() {
  const user = useAuthStore((s) => s.user);
  if (!user) return <p className="vq-settings-empty">ログインしていません</p>;
  return (
    <Card>
      <div className="vq-settings-profile">
        <img className="vq-settings-profile__avatar" src="/doctor-avatar.png" alt="医師" width={56} height={56} />
        <div className="vq-settings-profile__text">
          <span className="vq-settings-profile__name">{user.name}</span>
          <span className="vq-settings-profile__sub">{user.hospitalName || '—'}</span>
          <span className="vq-settings-profile__sub">{user.email}</span>
        </div>
      </div>
      <div className="vq-settings-profile__actions">
        <button
          type="button"
          className="vq-settings-button"
          onClick={() => void invoke('open_url', { url: PASSWORD_PAGE_URL }).catch(() => {})}
        >
          パスワード変更
        </button>
        <button type="button" className="vq-settings-button vq-settings-button--danger" onClick={() => void signOut()}>
          ログアウト
        </button>
      </div>
    </Card>
  );
}

type TestResult = 'ok' | 'failed' | null;

async function checkHealth(base: string): Promise<boolean> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), HEALTH_CHECK_TIMEOUT_MS);
  try {
    // Straight through fetch: the check must not carry the session to an address being tried out.
    const res = await fetch(`${base}/api/health`, { method: 'GET', signal: controller.signal });
    return res.ok;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}

function ApiConnection() {
  const apiBaseUrl = useSettingsStore((s) => s.settings.apiBaseUrl);
  const [field, setField] = useState(apiBaseUrl);
  const [shown, setShown] = useState(apiBaseUrl);
  const [testing, setTesting] = useState(false);
  const [result, setResult] = useState<TestResult>(null);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  // The field follows the setting whenever the setting changes, here or in another window.
  if (shown !== apiBaseUrl) {
    setShown(apiBaseUrl);
    setField(apiBaseUrl);
  }

  const trimmed = field.trim();
  const test = async () => {
    setTesting(true);
    setResult(null);
    const ok = await checkHealth(trimmed);
    if (!live.current) return;
    setTesting(false);
    setResult(ok ? 'ok' : 'failed');
  };
  const save = () => {
    setResult(null);
    void useSettingsStore.getState().save({ apiBaseUrl: trimmed });
  };

  return (
    <Section title="API 接続" hint="Staging ビルドのみ表示">
      <Card>
        <Row icon={<GlobeIcon />} label="現在の環境">
          <span className="vq-settings-value">{environmentName(apiBaseUrl)}</span>
        </Row>
        <div className="vq-settings-api">
          <input
            className="vq-settings-input"
            type="text"
            inputMode="url"
            spellCheck={false}
            aria-label="API ベース URL"
            placeholder="https://…"
            value={field}
            onChange={(e) => {
              setField(e.target.value);
              setResult(null);
            }}
          />
          <div className="vq-settings-api__actions">
            <button
              type="button"
              className="vq-settings-button"
              disabled={testing || trimmed === ''}
              onClick={() => void test()}
            >
              {testing ? '確認中…' : '接続テスト'}
            </button>
            <button
              type="button"
              className="vq-settings-button vq-settings-button--accent"
              disabled={trimmed === ''}
              onClick={save}
            >
              保存
            </button>
            {result && (
              <span className={`vq-settings-result vq-settings-result--${result}`} role="status">
                {result === 'ok' ? '接続成功' : '接続できませんでした'}
              </span>
            )}
          </div>
          <p className="vq-settings-api__current">反映中: {apiBaseUrl}</p>
        </div>
      </Card>
    </Section>
  );
}

export function AccountTab() {
  return (
    <>
      <Section title="プロフィール">
        <Profile />
      </Section>
      {isStagingBuild() && <ApiConnection />}
    </>
  );
}
