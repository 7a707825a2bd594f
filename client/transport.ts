// The page's end of the command bridge. Two carriers, one contract:
// a command error rejects with its plain error text, a failure of the bridge
// itself rejects with an Error, so the wrappers can tell the two apart.

/** What the native host answers through the script message handler, as JSON text. */
type Envelope = { ok: true; data?: unknown } | { ok: false; error: string };

interface NativeHandler {
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, NativeHandler | undefined> };
  }
}

const TOKEN_KEY = "brimla.devhost.token";
const HANDLER = "brimla";

/**
 * Sends `cmd` with `args` over the native bridge when the page runs in the
 * application's window, else over the devhost's loopback HTTP bridge.
 * Resolves with the command's value; rejects with a string for a command error
 * and with an Error when the bridge itself fails.
 */
export function invoke<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
  const messageHandlers = globalThis.window?.webkit?.messageHandlers;
  const handler = messageHandlers?.[HANDLER];
  if (handler) return invokeNative<T>(handler, cmd, args);
  const token = sessionToken();
  // Inside a web view that lacks our handler there is no HTTP bridge to fall back to.
  if (messageHandlers && token === null) {
    return Promise.reject(new Error(`command bridge handler "${HANDLER}" is missing`));
  }
  return invokeHttp<T>(cmd, args, token);
}

function invokeNative<T>(handler: NativeHandler, cmd: string, args: Record<string, unknown>): Promise<T> {
  let sent: Promise<unknown>;
  try {
    sent = handler.postMessage({ cmd, args });
  } catch (cause) {
    return Promise.reject(asError(cause));
  }
  return nativeReply<T>(sent, cmd);
}

/**
 * The outcome of `cmd`, as `invoke` gives it, from what the native handler's
 * postMessage returned for it (`sent`): also for a message posted before this
 * module ran, such as the entry document's update check.
 */
export async function nativeReply<T>(sent: Promise<unknown>, cmd: string): Promise<T> {
  let reply: unknown;
  try {
    reply = await sent;
  } catch (cause) {
    throw asError(cause);
  }
  // The host sends the envelope as JSON text: parsing it here is far cheaper
  // than having the host build the value.
  const envelope = typeof reply === "string" ? parseJson(reply, cmd) : undefined;
  if (isEnvelope(envelope)) {
    if (envelope.ok) return (envelope.data ?? null) as T;
    throw envelope.error;
  }
  throw new Error(`command bridge: malformed reply to ${cmd}`);
}

async function invokeHttp<T>(cmd: string, args: Record<string, unknown>, token: string | null): Promise<T> {
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (token !== null) headers.Authorization = `Bearer ${token}`;
  let response: Response;
  let body: string;
  try {
    response = await fetch(`/__ipc/${encodeURIComponent(cmd)}`, {
      method: "POST",
      headers,
      body: JSON.stringify(args),
    });
    body = await response.text();
  } catch (cause) {
    throw asError(cause);
  }
  if (response.status === 200) return parseJson(body, cmd) as T;
  if (response.status === 400) {
    const error = parseJson(body, cmd);
    if (typeof error === "string") throw error;
    throw new Error(`command bridge: malformed error reply to ${cmd}`);
  }
  throw new Error(`command bridge: ${cmd} answered with HTTP ${response.status}${body ? `: ${body}` : ""}`);
}

function parseJson(text: string, cmd: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    throw new Error(`command bridge: reply to ${cmd} is not JSON`);
  }
}

function isEnvelope(value: unknown): value is Envelope {
  if (typeof value !== "object" || value === null || !("ok" in value)) return false;
  const v = value as { ok: unknown; error?: unknown };
  return v.ok === true || (v.ok === false && typeof v.error === "string");
}

// Anything the carrier throws must stay an Error, or it would pass for a command error.
function asError(cause: unknown): Error {
  return cause instanceof Error ? cause : new Error(`command bridge: ${String(cause)}`);
}

let cachedToken: string | null | undefined;

/**
 * The devhost's per-start secret: taken from the `token` query of the first
 * page load, kept in session storage so reloads and in-app navigation keep it,
 * and removed from the visible address. Null when there is none.
 */
export function sessionToken(): string | null {
  if (cachedToken !== undefined) return cachedToken;
  cachedToken = adoptToken();
  return cachedToken;
}

function adoptToken(): string | null {
  const w = globalThis.window;
  if (!w) return null;
  const url = new URL(w.location.href);
  const fromUrl = url.searchParams.get("token");
  if (fromUrl) {
    try {
      w.sessionStorage.setItem(TOKEN_KEY, fromUrl);
    } catch {
      // Storage can be unavailable; the token then lives for this document only.
    }
    url.searchParams.delete("token");
    w.history.replaceState(w.history.state, "", url.pathname + url.search + url.hash);
    return fromUrl;
  }
  try {
    return w.sessionStorage.getItem(TOKEN_KEY);
  } catch {
    return null;
  }
}

/** Forgets the remembered token so the next call reads it again (tests). */
export function resetSessionToken(): void {
  cachedToken = undefined;
}

// Read the token before anything (the router) looks at the address.
sessionToken();
