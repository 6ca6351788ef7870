// Info tab: the program's version with its update, and the user guide.
import { useEffect, useState } from 'react';
import { getAppVersion, invoke } from '../../shell';
import { useUpdater, type Updater } from '../../updater/use-updater';
import { Card, Row, Section } from './controls';
import { USER_GUIDE_URL } from './sites';
import { TagIcon } from '../../ui/icons';

function UpdateControl({ updater }: { updater: Updater }) {
  switch (updater.status) {
    case 'idle':
      return (
        <button type="button" className="vq-settings-button" onClick={() => void updater.checkForUpdate()}>
          最新を確認
        </button>
      );
    case 'checking':
      return (
        <button type="button" className="vq-settings-button" disabled>
          確認中…
        </button>
      );
    case 'available':
      return (
        <button
          type="button"
          className="vq-settings-button vq-settings-button--accent"
          onClick={() => void updater.installUpdate()}
        >
          {`v${updater.updateInfo?.version ?? ''} へ更新`}
        </button>
      );
    case 'downloading':
      return (
        <button type="button" className="vq-settings-button" disabled>
          ダウンロード中…
        </button>
      );
    case 'ready':
      // The installer restarts the program itself; there is nothing to press.
      return <span className="vq-settings-ready">再起動して適用</span>;
    case 'error':
      // The row shows why; the check can be asked again once the hook is back to idle.
      return null;
  }
}

export function InfoTab() {
  const updater = useUpdater(false);
  const [version, setVersion] = useState('—');

  useEffect(() => {
    let live = true;
    getAppVersion().then(
      (v) => {
        if (live && typeof v === 'string' && v) setVersion(`v${v}`);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <>
      <Section title="バージョン">
        <Card>
          <Row
            icon={<TagIcon />}
            label="現在のバージョン"
            description={version}
            error={updater.status === 'error' ? updater.error : undefined}
          >
            <UpdateControl updater={updater} />
          </Row>
        </Card>
      </Section>
      <Section title="ヘルプ">
        <Card>
          <div className="vq-settings-help">
            <button
              type="button"
              className="vq-settings-button"
              onClick={() => void invoke('open_url', { url: USER_GUIDE_URL }).catch(() => {})}
            >
              操作ガイドを開く
            </button>
          </div>
        </Card>
      </Section>
    </>
  );
}
