import { useId, useRef, useState, type FormEvent } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useCanGoBack, useRouter } from "@tanstack/react-router";
import type { SyncCollection, SyncStatus } from "../../../client/bindings";
import { BackRail } from "../../components/BackRail";
import { BottomBar } from "../../components/BottomBar";
import { PageFrame } from "../../components/PageFrame";
import { PushButton } from "../../components/PushButton";
import { useArrivalFocus } from "../../components/useArrivalFocus";
import {
  chooseSyncCollection,
  connectSync,
  listenForSyncedQuests,
  stopSync,
  syncNow,
  syncStatusQuery,
} from "../../data/sync";

const NEW = "new";

/** "yyyy-MM-dd HH:mm" in local time, from the host's UTC text. */
function localTime(utc: string): string {
  const at = new Date(utc);
  if (Number.isNaN(at.getTime())) return utc;
  const two = (n: number) => String(n).padStart(2, "0");
  return `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())} ${two(at.getHours())}:${two(at.getMinutes())}`;
}

function message(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

const field =
  "w-full rounded-xs border-2 border-field bg-white px-3 py-2 text-base focus:border-field-focus focus:outline-none";

/** Connects Brimla to a CalDAV server, chooses the collection, and shows how syncing goes. */
export function SyncView() {
  const queryClient = useQueryClient();
  const router = useRouter();
  const canGoBack = useCanGoBack();
  const { data: status } = useQuery(syncStatusQuery());
  const heading = useRef<HTMLHeadingElement>(null);
  useArrivalFocus(heading, "sync");
  const [server, setServer] = useState("");
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [collections, setCollections] = useState<SyncCollection[] | null>(null);
  const [choice, setChoice] = useState(NEW);
  const [busy, setBusy] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const ids = { server: useId(), username: useId(), password: useId(), problem: useId() };

  const show = (next: SyncStatus) => {
    queryClient.setQueryData(syncStatusQuery().queryKey, next);
  };
  const run = async (doing: string, work: () => Promise<void>) => {
    if (busy) return;
    setBusy(doing);
    setProblem(null);
    try {
      await work();
    } catch (error) {
      setProblem(message(error));
    } finally {
      setBusy(null);
    }
  };

  const connect = (event: FormEvent) => {
    event.preventDefault();
    void run("Connecting…", async () => {
      const found = await connectSync({ url: server, username, password });
      // The host keeps the password; the page lets go of it at once.
      setPassword("");
      setCollections(found);
      setChoice(found[0]?.url ?? NEW);
    });
  };
  const choose = (event: FormEvent) => {
    event.preventDefault();
    void run("Setting up…", async () => {
      show(await chooseSyncCollection(choice));
      setCollections(null);
      await listenForSyncedQuests(queryClient);
      show(await syncNow());
    });
  };
  const now = () => void run("Syncing…", async () => show(await syncNow()));
  const stop = () =>
    void run("Stopping…", async () => {
      show(await stopSync());
      setCollections(null);
    });
  const leave = () => {
    if (canGoBack) router.history.back();
    else void router.navigate({ to: "/" });
  };

  const configured = status?.configured ?? false;
  const error = problem ?? (configured ? status?.lastError : null) ?? null;
  const choosing = collections !== null;

  return (
    <PageFrame>
      <div className="flex min-h-0 flex-1">
        <BackRail onBack={leave} />
        <div className="flex min-w-0 flex-1 flex-col pt-3">
          <header className="flex h-12 shrink-0 items-center border-b border-secondary px-4 pb-2">
            <h1 ref={heading} tabIndex={-1} className="text-3xl outline-none">
              Sync
            </h1>
          </header>
          <div className="flex min-h-0 flex-1 flex-col gap-6 overflow-y-auto px-4 py-6">
            {configured && status && !choosing ? (
              <section aria-label="Sync state" className="flex flex-col gap-3">
                <dl className="grid grid-cols-[max-content_1fr] gap-x-6 gap-y-2 text-base">
                  <dt className="text-muted-foreground">Server</dt>
                  <dd className="truncate">{status.serverUrl}</dd>
                  <dt className="text-muted-foreground">User name</dt>
                  <dd className="truncate">{status.username}</dd>
                  <dt className="text-muted-foreground">Collection</dt>
                  <dd className="truncate">{status.collectionName}</dd>
                  <dt className="text-muted-foreground">Last synced</dt>
                  <dd>
                    {status.running ? "Syncing now…" : status.lastSyncedAt ? localTime(status.lastSyncedAt) : "Not yet"}
                  </dd>
                  {status.lastSyncedAt ? (
                    <>
                      <dt className="text-muted-foreground">Last sync</dt>
                      <dd>
                        {status.uploaded} sent, {status.downloaded} received, {status.merged} merged
                        {status.skipped > 0 ? `, ${status.skipped} left alone (unreadable)` : ""}
                      </dd>
                    </>
                  ) : null}
                </dl>
                {status.passwordInMemory ? (
                  <p className="text-sm text-muted-foreground">
                    No keyring answered, so Brimla keeps the password only until it closes.
                  </p>
                ) : null}
              </section>
            ) : null}

            {!configured || choosing ? (
              <form onSubmit={connect} aria-label="Account" className="flex max-w-xl flex-col gap-3">
                <p className="text-base text-muted-foreground">
                  Keep your quests on a CalDAV server (Nextcloud, Radicale, Baïkal, Fastmail and others) to see them on
                  your other devices.
                </p>
                <label htmlFor={ids.server} className="text-sm font-medium">
                  Server
                </label>
                <input
                  id={ids.server}
                  name="server"
                  type="url"
                  required
                  placeholder="https://dav.example.com"
                  autoComplete="url"
                  value={server}
                  onChange={(e) => setServer(e.target.value)}
                  className={field}
                />
                <label htmlFor={ids.username} className="text-sm font-medium">
                  User name
                </label>
                <input
                  id={ids.username}
                  name="username"
                  type="text"
                  required
                  autoComplete="username"
                  value={username}
                  onChange={(e) => setUsername(e.target.value)}
                  className={field}
                />
                <label htmlFor={ids.password} className="text-sm font-medium">
                  Password
                </label>
                <input
                  id={ids.password}
                  name="password"
                  type="password"
                  required={!choosing}
                  autoComplete="current-password"
                  value={password}
                  onChange={(e) => setPassword(e.target.value)}
                  className={field}
                />
                <PushButton type="submit" className="mt-2 h-[44px] self-start" disabled={busy !== null}>
                  {busy === "Connecting…" ? busy : "Connect"}
                </PushButton>
              </form>
            ) : null}

            {choosing ? (
              <form onSubmit={choose} aria-label="Collection" className="flex max-w-xl flex-col gap-3">
                <fieldset className="flex flex-col gap-2">
                  <legend className="mb-2 text-sm font-medium">Sync with</legend>
                  {collections.map((collection) => (
                    <label key={collection.url} className="flex cursor-pointer items-center gap-3">
                      <input
                        type="radio"
                        name="collection"
                        value={collection.url}
                        checked={choice === collection.url}
                        onChange={() => setChoice(collection.url)}
                      />
                      <span className="truncate">{collection.name}</span>
                    </label>
                  ))}
                  <label className="flex cursor-pointer items-center gap-3">
                    <input type="radio" name="collection" value={NEW} checked={choice === NEW} onChange={() => setChoice(NEW)} />
                    <span>A new collection named “Brimla”</span>
                  </label>
                </fieldset>
                <PushButton type="submit" className="mt-2 h-[44px] self-start" disabled={busy !== null}>
                  {busy === "Setting up…" ? busy : "Use this collection"}
                </PushButton>
              </form>
            ) : null}

            {error ? (
              <p id={ids.problem} role="alert" className="max-w-xl rounded-xs border border-red-300 p-3 text-sm text-red-800">
                {error}
              </p>
            ) : null}
          </div>
        </div>
      </div>
      <BottomBar>
        {configured && !choosing ? (
          <div className="flex w-full items-center justify-center gap-4 px-4">
            <PushButton className="h-[50px] w-2/5" onClick={now} disabled={busy !== null || status?.running}>
              {busy === "Syncing…" || status?.running ? "Syncing…" : "Sync now"}
            </PushButton>
            <button
              type="button"
              onClick={stop}
              disabled={busy !== null}
              className="h-[50px] cursor-pointer rounded-xs border px-4 text-sm font-medium hover:bg-secondary disabled:opacity-50"
            >
              Stop syncing
            </button>
          </div>
        ) : null}
      </BottomBar>
    </PageFrame>
  );
}
