import { fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { API, fakeFetch, json, setupDesktop } from '../../../test/helpers';
import { useAppStore } from '../../app-store/app-store';
import { defaultSettings, useSettingsStore } from '../../settings/settings-store';
import type { FakeDesktop } from '../../testing';
import { WelcomeScreen } from './WelcomeScreen';

let desktop: FakeDesktop;
beforeEach(() => {
  desktop = setupDesktop();
  useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: API, workMode: 'editor' }, loaded: true });
  useAppStore.getState().goTo('welcome');
});

describe('WelcomeScreen', () => {
  it.each([
    ['on', { enabled: true }, 3],
    ['off', { enabled: false }, 2],
  ])('lists %s consultation with its card count', async (_name, config, cards) => {
    fakeFetch(json(200, config));
    render(<WelcomeScreen />);
    await vi.waitFor(() => expect(screen.getAllByRole('listitem')).toHaveLength(cards));
  });

  it.each([
    ['AI対話で始める', { hasSeenWelcome: true, workMode: 'chat' }],
    ['直接入力で始める', { hasSeenWelcome: true, workMode: 'editor' }],
    ['スキップ', { hasSeenWelcome: true, hasSeenTooltips: true }],
  ])('"%s" saves its choice before it moves to the work screen', async (label, saved) => {
    fakeFetch(json(200, { enabled: false }));
    render(<WelcomeScreen />);
    fireEvent.click(screen.getByRole('button', { name: new RegExp(label) }));
    await vi.waitFor(() => expect(useAppStore.getState().screen).toBe('chat'));
    expect(desktop.storeFile('settings.json')).toEqual(saved);
  });
});
