// A Radicale CalDAV server for the end-to-end tests: Debian's package, started on
// 127.0.0.1 (a free port) with a temporary storage folder and a plain users file.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

/** Starts Radicale; resolves with { url, user, password, put, stop } once it listens (30 s at most). */
export async function startRadicale({ user = "anna", password = "secret" } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), "brimla-radicale-"));
  writeFileSync(path.join(dir, "users"), `${user}:${password}\n`);
  writeFileSync(
    path.join(dir, "config"),
    `[server]\nhosts = 127.0.0.1:0\n[auth]\ntype = htpasswd\nhtpasswd_filename = ${path.join(dir, "users")}\n` +
      `htpasswd_encryption = plain\ndelay = 0\n[rights]\ntype = owner_only\n` +
      `[storage]\nfilesystem_folder = ${path.join(dir, "storage")}\n[web]\ntype = none\n[logging]\nlevel = info\n`,
  );
  const child = spawn("/usr/bin/radicale", ["-C", path.join(dir, "config")], { stdio: ["ignore", "pipe", "pipe"] });
  let log = "";
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`radicale did not listen within 30 s: ${log}`)), 30_000);
    const read = (chunk) => {
      log += chunk;
      const match = /Listening on '\[?127\.0\.0\.1\]?:(\d+)'/.exec(log);
      if (match) {
        clearTimeout(timer);
        resolve(`http://127.0.0.1:${match[1]}/`);
      }
    };
    child.stdout.on("data", read);
    child.stderr.on("data", read);
    child.once("exit", (code) => reject(new Error(`radicale ended with ${code}: ${log}`)));
  });
  const auth = `Basic ${Buffer.from(`${user}:${password}`).toString("base64")}`;
  return {
    url,
    user,
    password,
    /** Another client's plain WebDAV PUT of a task into `collection`; resolves with the HTTP status. */
    async putTask(collection, uid, summary) {
      const stamp = new Date().toISOString().replace(/[-:]/g, "").replace(/\.\d+/, "");
      const body =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//Client//EN\r\nBEGIN:VTODO\r\n" +
        `UID:${uid}\r\nDTSTAMP:${stamp}\r\nCREATED:${stamp}\r\nSUMMARY:${summary}\r\nSTATUS:NEEDS-ACTION\r\n` +
        "END:VTODO\r\nEND:VCALENDAR\r\n";
      const response = await fetch(new URL(`${encodeURIComponent(uid)}.ics`, collection), {
        method: "PUT",
        headers: { Authorization: auth, "Content-Type": "text/calendar; charset=utf-8" },
        body,
      });
      return response.status;
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        const ended = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGTERM");
        await ended;
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** Reads a file's text, or "" when it is not there. */
export function readText(file) {
  try {
    return readFileSync(file, "utf8");
  } catch {
    return "";
  }
}
