// A release pipeline for end-to-end tests: a test CA and server certificate (openssl),
// minisign keys that sign packages (Ed25519 over BLAKE2b-512; made here, or with the
// minisign tool), gzip tar packages (tar) and an HTTPS release server on loopback
// whose answers the test sets.
import { execFileSync } from "node:child_process";
import { createHash, createPrivateKey, createPublicKey, generateKeyPairSync, randomBytes, sign } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { createServer as createHttpsServer } from "node:https";
import { createServer as createTcpServer } from "node:net";
import path from "node:path";

/** Writes ca.pem, server.key and server.pem for `ip` into `dir`; returns their paths. */
export function makeTlsMaterial(dir, ip = "127.0.0.1") {
  mkdirSync(dir, { recursive: true });
  const file = (name) => path.join(dir, name);
  const openssl = (...args) => execFileSync("openssl", args, { stdio: ["ignore", "ignore", "pipe"] });
  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"];
  openssl("req", "-x509", ...ec, "-keyout", file("ca.key"), "-out", file("ca.pem"), "-days", "30",
    "-subj", "/CN=Brimla Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
    "-addext", "keyUsage=critical,keyCertSign,cRLSign");
  openssl("req", ...ec, "-keyout", file("server.key"), "-out", file("server.csr"), "-subj", `/CN=${ip}`);
  writeFileSync(file("server.ext"),
    `subjectAltName=IP:${ip}\nbasicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n`);
  openssl("x509", "-req", "-in", file("server.csr"), "-CA", file("ca.pem"), "-CAkey", file("ca.key"),
    "-CAcreateserial", "-out", file("server.pem"), "-days", "30", "-extfile", file("server.ext"));
  return { ca: file("ca.pem"), key: file("server.key"), cert: file("server.pem") };
}

/** The trusted comment a release's signature carries: what the package is. */
export const trustedComment = (version, platform) => `brimla ${version} ${platform}`;

/** A minisign key; `saved` ({privateKeyPem, keyId}) brings back one made earlier. */
export function makeSigningKey(saved) {
  const privateKey = saved ? createPrivateKey(saved.privateKeyPem) : generateKeyPairSync("ed25519").privateKey;
  const keyId = saved ? Buffer.from(saved.keyId, "hex") : randomBytes(8);
  const raw = createPublicKey(privateKey).export({ format: "der", type: "spki" }).subarray(-32);
  const b64 = (bytes) => Buffer.from(bytes).toString("base64");
  const publicFile = `untrusted comment: minisign public key\n${b64(Buffer.concat([Buffer.from("Ed"), keyId, raw]))}\n`;
  return {
    /** Base64 of the public key file, as the configuration holds it. */
    publicKey: b64(publicFile),
    saved: { privateKeyPem: privateKey.export({ format: "pem", type: "pkcs8" }).toString(), keyId: keyId.toString("hex") },
    /** Base64 of the signature file for `data` as the package of `version` for `platform`, as a manifest's `signature`. */
    sign(data, version, platform) {
      const signature = sign(null, createHash("blake2b512").update(data).digest(), privateKey);
      const trusted = trustedComment(version, platform);
      const global = sign(null, Buffer.concat([signature, Buffer.from(trusted)]), privateKey);
      return b64(
        "untrusted comment: signature from minisign secret key\n" +
          `${b64(Buffer.concat([Buffer.from("ED"), keyId, signature]))}\n` +
          `trusted comment: ${trusted}\n${b64(global)}\n`,
      );
    },
  };
}

/** A key pair made with the minisign tool, without a password, in `dir` ({secretKey, publicKey} as `minisignKey` takes it). */
export function makeMinisignKey(dir) {
  mkdirSync(dir, { recursive: true });
  const secretKey = path.join(dir, "minisign.key");
  const publicFile = path.join(dir, "minisign.pub");
  execFileSync("minisign", ["-G", "-W", "-f", "-p", publicFile, "-s", secretKey], { stdio: ["ignore", "ignore", "pipe"] });
  return { secretKey, publicKey: readFileSync(publicFile).toString("base64") };
}

/** A key that the minisign tool holds: {secretKey: file, publicKey: Base64 of the public key file}. */
export function minisignKey({ secretKey, publicKey }) {
  return {
    publicKey,
    /** As makeSigningKey's, signed by the minisign tool. */
    sign(data, version, platform) {
      const dir = mkdtempSync(path.join(tmpdir(), "brimla-sign-"));
      try {
        writeFileSync(path.join(dir, "package"), data);
        execFileSync("minisign", ["-S", "-s", secretKey, "-m", path.join(dir, "package"), "-x", path.join(dir, "package.minisig"),
          "-t", trustedComment(version, platform)], { stdio: ["ignore", "ignore", "pipe"] });
        return readFileSync(path.join(dir, "package.minisig")).toString("base64");
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    },
  };
}

/** A gzip tar of `dir`'s directory `top` (the package form: one top directory). */
export function makePackage(dir, top) {
  return execFileSync("tar", ["-czf", "-", "-C", dir, top], { maxBuffer: 1 << 30 });
}

/** The file under `root` that an address's path names, if any. */
function fileAnswer(root, pathname) {
  const file = path.join(root, decodeURIComponent(pathname));
  if (!file.startsWith(root + path.sep) || !existsSync(file) || !statSync(file).isFile()) return undefined;
  return { body: readFileSync(file), type: file.endsWith(".json") ? "application/json" : "application/octet-stream" };
}

/**
 * An HTTPS release server. `routes` maps a path to a function returning
 * {status, body, type} or the string "silent" (the request is never answered);
 * other paths name files of the folder `root`, when given. Records each request's
 * path and headers in `requests`, and calls `onRequest` before answering it.
 */
export async function startReleaseServer({ key, cert, host = "127.0.0.1", port = 0, routes = {}, root, onRequest = () => {} }) {
  const requests = [];
  const held = new Set();
  const server = createHttpsServer({ key: readFileSync(key), cert: readFileSync(cert) }, (request, response) => {
    requests.push({ path: request.url, accept: request.headers.accept, userAgent: request.headers["user-agent"] });
    onRequest(request);
    const pathname = new URL(request.url, "https://x").pathname;
    const route = routes[pathname];
    const answer = (route ? route() : root && fileAnswer(path.resolve(root), pathname)) ?? { status: 404, body: "not found" };
    if (answer === "silent") {
      held.add(response);
      return;
    }
    const body = Buffer.isBuffer(answer.body) ? answer.body : Buffer.from(answer.body ?? "");
    response.writeHead(answer.status ?? 200, {
      "Content-Type": answer.type ?? "application/json",
      "Content-Length": String(body.length),
    });
    response.end(body);
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, resolve);
  });
  return {
    requests,
    url: (p) => `https://${host}:${server.address().port}${p}`,
    close: () =>
      new Promise((resolve) => {
        for (const response of held) response.socket?.destroy();
        server.closeAllConnections?.();
        server.close(resolve);
      }),
  };
}

/** A loopback port that takes connections and never says a word. */
export async function startSilentServer() {
  const sockets = new Set();
  const server = createTcpServer((socket) => {
    sockets.add(socket);
    socket.on("error", () => {});
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: (p) => `https://127.0.0.1:${server.address().port}${p}`,
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(resolve);
      }),
  };
}
