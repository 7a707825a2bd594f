// The window as a screen reader meets it: the accessibility tree read over
// AT-SPI (what Orca reads) under this run's own D-Bus session and accessibility
// bus, acted on through AT-SPI's actions and real keys (xdotool), the way a
// blind person would add, complete, move, open, rename and leave a quest.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';

const run = promisify(execFile);
const binary = process.env.BRIMLA_BINARY;
const helper = new URL('./atspi.py', import.meta.url).pathname;
const APP = 'brimla';

async function atspi(...args) {
  const { stdout } = await run('/usr/bin/python3', [helper, args[0], APP, ...args.slice(1)]);
  const answer = JSON.parse(stdout);
  if (answer.error) throw new Error(answer.error);
  return answer;
}

/** Every node of the application's windows, each with the chain of its ancestors. */
async function nodes() {
  const flat = [];
  const visit = (node, parents) => {
    flat.push({ ...node, parents });
    for (const child of node.children) visit(child, [...parents, node]);
  };
  for (const window of await atspi('tree')) visit(window, []);
  return flat;
}

// The application under test, for what a timed-out wait reports.
const application = { process: null, errors: '' };

/** What a timed-out wait saw: the focus, the cards, the headings, any dialog, and the application's state. */
function seen(all) {
  const node = focused(all);
  const quoted = (role) => all.filter((n) => n.role === role).map((n) => JSON.stringify(n.name)).join(', ');
  return [
    `focused: ${node ? `${node.role} ${JSON.stringify(node.name)}${node.text != null ? ` text ${JSON.stringify(node.text)}` : ''}` : 'nothing'}`,
    `cards: ${JSON.stringify(cards(all))}`,
    `headings: ${quoted('heading')}`,
    `dialogs: ${quoted('dialog')}`,
    `application exit code: ${application.process?.exitCode}; its stderr: ${JSON.stringify(application.errors.slice(-2000))}`,
  ].join('; ');
}

/** Polls `check` over the tree until it returns something, within 45 s. */
async function until(what, check) {
  const end = Date.now() + 45_000;
  let last = null;
  let tree = [];
  for (;;) {
    try {
      const found = check((tree = await nodes()));
      if (found) return found;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''} (${seen(tree)})`);
    await sleep(100);
  }
}

const named = (all, role, name) => all.filter((n) => n.role === role && n.name === name);
const one = (all, role, name) => named(all, role, name)[0];
/** The innermost node with the keyboard focus. */
const focused = (all) => all.filter((n) => n.states.includes('focused')).at(-1);
/** The cards' names, in list order. */
const cards = (all) => {
  const list = all.find((n) => n.role === 'list');
  return list ? list.children.filter((item) => item.role === 'list item').map((item) => item.children[0]?.name) : null;
};

test('a screen reader can use the window', async () => {
  const home = mkdtempSync(join(tmpdir(), 'brimla-a11y-'));
  const bus = spawn('/usr/libexec/at-spi-bus-launcher', ['--launch-immediately'], { stdio: 'ignore' });
  let window = '';
  const key = (...keys) => execFileSync('xdotool', ['windowfocus', '--sync', window, 'key', '--clearmodifiers', ...keys]);
  const type = (text) => execFileSync('xdotool', ['windowfocus', '--sync', window, 'type', '--delay', '30', text]);
  try {
    // The application looks for the accessibility bus once, as it starts: it must be up by then.
    for (let tries = 0; ; tries++) {
      try {
        await run('dbus-send', ['--session', '--print-reply', '--dest=org.a11y.Bus', '/org/a11y/bus', 'org.a11y.Bus.GetAddress']);
        break;
      } catch (error) {
        if (tries > 200) throw error;
        await sleep(50);
      }
    }
    const { NO_AT_BRIDGE, ...environment } = process.env;
    const app = (application.process = spawn(binary, [], {
      env: { ...environment, XDG_CONFIG_HOME: join(home, 'config'), XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') },
      stdio: ['ignore', 'ignore', 'pipe'],
    }));
    app.stderr.on('data', (chunk) => (application.errors += chunk));

    // At start: the day's heading has the focus.
    let all = await until('the focused day heading', (all) => {
      const node = focused(all);
      return node?.role === 'heading' && /^\d{4}-\d\d-\d\d$/.test(node.name) && all;
    });
    window = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(app.pid), '--name', '^Brimla$'], { encoding: 'utf8' }).trim().split('\n')[0];
    assert.ok(one(all, 'document web', 'Brimla'));
    assert.deepEqual(named(all, 'toggle button', 'all')[0].states.includes('pressed'), true);

    // Ctrl+N, a title, Enter: the quest is added.
    key('ctrl+n');
    all = await until('the create dialog', (all) => focused(all)?.role === 'entry' && all);
    assert.ok(one(all, 'dialog', 'Create quest'));
    type('Water the plants');
    key('Return');
    all = await until('the first quest', (all) => cards(all)?.length === 1 && all);
    // What the actions say goes to one polite live region (its words are checked in Chromium).
    assert.deepEqual(all.filter((n) => n.role === 'status bar').map((n) => n.live), ['polite']);
    // Stamps have whole seconds and quests made in the same second have no
    // defined order, so the second quest is made in a later second.
    await sleep(1050 - (Date.now() % 1000));
    // The Add button, pressed through its action, works the same.
    await atspi('act', 'push button', 'Add', 'press');
    await until('the create dialog again', (all) => focused(all)?.role === 'entry');
    type('Buy milk');
    key('Return');
    // A new quest comes first once the list has been read again.
    all = await until('two quests, the new one first', (all) => cards(all)?.join() === 'Buy milk,Water the plants' && all);

    // Every control says which quest it acts on, and how the delete square is used.
    const plants = all.find((n) => n.role === 'panel' && n.name === 'Water the plants');
    const inPlants = (role, name) => all.find((n) => n.role === role && n.name === name && n.parents.includes(plants) === false && n.parents.some((p) => p.name === 'Water the plants'));
    assert.equal(inPlants('toggle button', 'Mark complete').description, 'Water the plants');
    assert.equal(inPlants('push button', 'Hold to delete').description, 'Water the plants: hold Enter for one second to delete');

    // Completing through the toggle's action: pressed and renamed.
    await atspi('act', 'toggle button', 'Mark complete', 'press', '1');
    await until('the completed toggle', (all) => named(all, 'toggle button', 'Mark open')[0]?.states.includes('pressed'));

    // A single press of the delete square deletes nothing.
    await atspi('act', 'push button', 'Hold to delete', 'press', '0');
    // Alt+Down on the first card: moved and stored, the focus staying on it.
    await atspi('focus', 'panel', 'Buy milk');
    await until('the focused card', (all) => focused(all)?.name === 'Buy milk');
    key('alt+Down');
    all = await until('the moved card', (all) => cards(all)?.[1] === 'Buy milk' && focused(all)?.name === 'Buy milk' && all);
    assert.deepEqual(cards(all), ['Water the plants', 'Buy milk'], 'the single press deleted nothing');

    // Opening a quest: its heading has the focus; the title says how to rename it.
    await atspi('act', 'push button', 'Buy milk', 'press');
    all = await until('the quest heading', (all) => focused(all)?.role === 'heading' && focused(all).name === 'Buy milk' && all);
    assert.equal(one(all, 'push button', 'Buy milk').description, 'Press Enter to rename');
    await atspi('focus', 'push button', 'Buy milk');
    key('Return');
    all = await until('the title field', (all) => focused(all)?.role === 'entry' && all);
    assert.equal(focused(all).name, 'Title');
    assert.equal(focused(all).description, 'Renaming: Enter saves, Escape cancels');
    assert.ok(one(all, 'heading', 'Buy milk'), 'the heading keeps the quest name while it is edited');
    key('End');
    type(' today');
    key('Return');
    await until('the new title', (all) => one(all, 'heading', 'Buy milk today'));

    // Back: the day's heading has the focus again.
    await atspi('act', 'push button', 'Back', 'press');
    await until('the day heading', (all) => focused(all)?.role === 'heading' && /^\d{4}-/.test(focused(all).name));

    // The shortcuts window, from the keyboard and from the Help menu.
    key('ctrl+question');
    all = await until('the shortcuts window', (all) => one(all, 'dialog', 'Keyboard Shortcuts') && all);
    key('Escape');
    await until('the shortcuts window closed', (all) => !one(all, 'dialog', 'Keyboard Shortcuts'));
    await atspi('act', 'menu item', 'Keyboard Shortcuts', 'click');
    await until('the shortcuts window from the menu', (all) => one(all, 'dialog', 'Keyboard Shortcuts'));
    key('Escape');
    await until('the shortcuts window closed again', (all) => !one(all, 'dialog', 'Keyboard Shortcuts'));

    // The Sync page: its heading has the focus; every field and the button say what they are.
    key('ctrl+shift+s');
    all = await until('the Sync heading', (all) => focused(all)?.role === 'heading' && focused(all).name === 'Sync' && all);
    for (const [role, name] of [['entry', 'Server'], ['entry', 'User name'], ['password text', 'Password'], ['push button', 'Connect']])
      assert.ok(one(all, role, name), `a ${role} named ${name}`);
    await atspi('act', 'push button', 'Back', 'press');
    await until('the day heading after the Sync page', (all) => focused(all)?.role === 'heading' && /^\d{4}-/.test(focused(all).name));
  } finally {
    application.process?.kill('SIGTERM');
    bus.kill('SIGTERM');
    await sleep(300);
    rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
});
