// The real native host of a build tree, as a Linux browser starts it: a small
// wrapper script that sets the tree's Wine variables and execs wine on
// PalomirNativeHost.exe. What the host starts records itself into a folder of
// the run's own, and the host's processes carry a mark of the run, so a test
// finds (and ends) only its own.
import {execFileSync} from "node:child_process";
import {chmodSync, readdirSync, readFileSync, writeFileSync} from "node:fs";
import {join} from "node:path";
import {fileURLToPath} from "node:url";

// Wine sees the Linux root as drive Z:.
export function WindowsPath(path) { return "Z:" + path.replaceAll("/", "\\"); }

function Quoted(text) { return `'${text.replaceAll("'", "'\\''")}'`; }

// Writes DIR/palomir-host.sh, which starts the host of BUILD under Wine.
export function MakeHostWrapper(dir, {root, build, recordFolder, mark}) {
  const wrapper = join(dir, "palomir-host.sh");
  writeFileSync(wrapper, [
    "#!/usr/bin/env bash",
    "# The browser starts this with its own arguments (the caller); they go to",
    "# the host unchanged, in the build tree's Wine prefix.",
    `source ${Quoted(join(root, "scripts", "wine-env.sh"))}`,
    `wine_env ${Quoted(build)}`,
    `export PALOMIR_RECORD_FOLDER=${Quoted(WindowsPath(recordFolder))}`,
    `export PALOMIR_BROWSER_TEST=${Quoted(mark)}`,
    `exec wine ${Quoted(join(build, "bin", "PalomirNativeHost.exe"))} "$@"`,
    "",
  ].join("\n"));
  chmodSync(wrapper, 0o755);
  return wrapper;
}

function Environment(pid) {
  try {
    return readFileSync(`/proc/${pid}/environ`, "latin1").split("\0");
  } catch {
    return [];
  }
}

// The processes of hosts this run's browsers started: the mark is in their
// environment and the host's name in their command line. Wine starts a
// program from Linux in two processes: the one the browser spawned runs
// start.exe, which creates the host's own process and waits for it. With
// hostOnly, the host's own alone: killing start.exe would leave the host
// holding the browser's pipes.
export function HostProcesses(mark, {hostOnly = false} = {}) {
  const pids = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^[0-9]+$/.test(entry) ||
        !Environment(entry).includes(`PALOMIR_BROWSER_TEST=${mark}`))
      continue;
    let commandLine = "";
    try {
      commandLine = readFileSync(`/proc/${entry}/cmdline`, "latin1");
    } catch {
      continue;
    }
    const launcher = /(^|[\\/\0])start\.exe\0/i.test(commandLine);
    if (commandLine.includes("PalomirNativeHost") && !(hostOnly && launcher))
      pids.push(Number(entry));
  }
  return pids;
}

// Every record in FOLDER: {file, program, commandLine}.
export function Records(folder) {
  return readdirSync(folder)
      .filter((name) => name.endsWith(".txt"))
      .map((name) => {
        const [program, commandLine] =
            readFileSync(join(folder, name), "utf8").split("\n");
        return {file : name, program, commandLine};
      });
}

// The tree's Wine prefix is 64-bit: the machine policy is in the 64-bit view.
function IsWin64(build) {
  try {
    return readFileSync(join(build, "wineprefix", "system.reg"), "latin1")
        .includes("#arch=win64");
  } catch {
    return false;
  }
}

function Wine(root, build, args, options = {}) {
  return execFileSync(
      join(root, "scripts", "wine-run.sh"), [ build, ...args ],
      {encoding : "utf8", stdio : [ "ignore", "pipe", "pipe" ], ...options});
}

const kPolicyKey = "HKLM\\SOFTWARE\\Policies\\Palomir";

// Writes the machine policy's AllowedOrigins in the tree's prefix, as the
// other tests that write it do (under CTest's lock origin_policy).
export function WritePolicy(root, build, origins) {
  const view = IsWin64(build) ? [ "/reg:64" ] : [];
  Wine(root, build, [
    "reg", "add", `${kPolicyKey}\\Plugin`, "/v", "AllowedOrigins", "/t",
    "REG_MULTI_SZ", "/d", origins.join("\\0"), "/f", ...view
  ]);
}

export function RemovePolicy(root, build) {
  const view = IsWin64(build) ? [ "/reg:64" ] : [];
  try {
    Wine(root, build, [ "reg", "delete", kPolicyKey, "/f", ...view ]);
  } catch {
    // Not there: nothing to remove.
  }
}

// The plug-in's own answer, from the test browser and the DLL of the same
// tree, for a page of ORIGIN.
export function PluginAnswer(root, build, origin, method, ...args) {
  const dll = WindowsPath(join(build, "bin", "npPalomirFirefoxPlugin.dll"));
  return Wine(root, build,
              [
                join(build, "bin", "nphost.exe"), "--origin", origin, dll,
                method, ...args
              ])
      .replace(/\r?\n$/, "");
}

// Writes DIR/garbage-NAME.sh, a host that answers its first request with
// MODE's garbage (lib/garbage-host.py) and runs WRAPPER, the real host, on
// every later start. Answers {program, marker}: the marker file exists once
// the garbage was given.
export function MakeGarbageHost(dir, {wrapper, mode, name = mode}) {
  const program = join(dir, `garbage-${name}.sh`);
  const marker = join(dir, `garbage-${name}.given`);
  const garbage = fileURLToPath(new URL("garbage-host.py", import.meta.url));
  writeFileSync(program, [
    "#!/usr/bin/env bash",
    `exec python3 ${Quoted(garbage)} ${Quoted(mode)} ${Quoted(wrapper)} ${
        Quoted(marker)} "$@"`,
    "",
  ].join("\n"));
  chmodSync(program, 0o755);
  return {program, marker};
}
