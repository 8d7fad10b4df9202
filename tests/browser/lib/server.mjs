// The test sites: one https server for every test name, reached through a
// proxy on the loopback address. Both browsers send CONNECT NAME:443 to the
// proxy, so each page keeps the default port in its origin (the built list
// names https://palomir.test, not a port), and no port below 1024 is needed.
// The proxy opens tunnels only to the test names.
import {readFileSync} from "node:fs";
import {createServer as createHttpServer} from "node:http";
import {createServer as createHttpsServer} from "node:https";
import {join} from "node:path";

// Serves REQUEST: /palomir.js is the page library; /page is a page that
// loads it, with the frames its query names (frame=URL, sandboxed=URL, in
// that order); /example is the example page.
function Respond(request, response, {examples}) {
  const url = new URL(request.url, `https://${request.headers.host}`);
  const send = (type, body) => {
    response.writeHead(200,
                       {"content-type" : type, "cache-control" : "no-store"});
    response.end(body);
  };
  if (url.pathname === "/palomir.js")
    return send("text/javascript", readFileSync(join(examples, "palomir.js")));
  if (url.pathname === "/example")
    return send("text/html; charset=utf-8",
                readFileSync(join(examples, "index.html")));
  if (url.pathname === "/page") {
    const frames = [];
    for (const [kind, src] of url.searchParams) {
      const sandbox = kind === "sandboxed" ? ' sandbox="allow-scripts"' : "";
      if (kind === "frame" || kind === "sandboxed")
        frames.push(`<iframe src="${encodeURI(src)}"${sandbox}></iframe>`);
    }
    return send("text/html; charset=utf-8",
                `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${
                    url.host}</title>` +
                    `<script src="/palomir.js"></script></head><body>${
                        frames.join("")}</body></html>`);
  }
  response.writeHead(404);
  response.end();
}

// Starts the proxy and the sites; answers {port, close()}.
export async function StartSites({names, certificates, examples}) {
  const tls = createHttpsServer({
    key : readFileSync(certificates.key),
    cert : readFileSync(certificates.cert),
  },
                                (request, response) =>
                                    Respond(request, response, {examples}));
  const proxy = createHttpServer((request, response) => {
    response.writeHead(403);
    response.end();
  });
  const sockets = new Set();
  proxy.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  proxy.on("connect", (request, socket, head) => {
    const [name, port] = request.url.split(":");
    if (port !== "443" || !names.includes(name)) {
      socket.end("HTTP/1.1 403 Forbidden\r\n\r\n");
      return;
    }
    socket.write("HTTP/1.1 200 Connection Established\r\n\r\n");
    if (head.length)
      socket.unshift(head);
    tls.emit("connection", socket);
  });
  await new Promise((resolve) => proxy.listen(0, "127.0.0.1", resolve));
  return {
    port : proxy.address().port,
    close : () => {
      for (const socket of sockets)
        socket.destroy();
      return new Promise((resolve) => proxy.close(resolve));
    },
  };
}
