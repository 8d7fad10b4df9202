// For the main job: the example page, served as https://palomir.test and as a
// refused site, in each of Debian's Chromium and Firefox ESR with the
// extension and the real host of a build tree; prints what the page shows
// after each button, and what the started program recorded.
//
// Usage: PALOMIR_BUILD_DIR=TREE PALOMIR_SOURCE_DIR=ROOT node demo.mjs
import {Fixture, kSites, StartSession, WaitFor} from "./lib/session.mjs";

const Indent = (text, by = "    ") =>
    text.split("\n").map((line) => by + line).join("\n");

async function Press(page, button, output) {
  await page.$eval(`#${output}`, (out) => { out.textContent = ""; });
  await page.click(`#${button}`);
  await page.waitForFunction(
      (output) => document.getElementById(output).textContent !== "",
      {polling : 50, timeout : 0}, output);
  return page.$eval(`#${output}`, (out) => out.textContent);
}

async function Show(session, name, program, argumentText) {
  const page = await session.Open(session.Url(name, "/example"));
  console.log(`  https://${name}/example: ${
      await page.$eval("#presence", (p) => p.textContent)}`);
  console.log("  [GetMachineID()]");
  console.log(Indent(await Press(page, "machineIdButton", "machineIdOut")));
  await page.$eval("#program", (input, value) => { input.value = value; },
                   program);
  await page.$eval("#arguments", (input, value) => { input.value = value; },
                   argumentText);
  console.log(`  [ExecuteProcess(${program}, ${argumentText})]`);
  console.log(Indent(await Press(page, "executeButton", "executeOut")));
  await page.close();
}

for (const kind of ["chromium", "firefox"]) {
  process.env.PALOMIR_BROWSER = kind;
  const session = await StartSession();
  try {
    console.log(`== ${kind} ${
        await session.browser.version()}, the extension and the host of ${
        session.build}`);
    const program = Fixture(session, "signed\\good.exe");
    const token = `hello-from-${kind}`;
    await Show(session, kSites.exact, program, token);
    const record = await WaitFor(
        () => session.Records().find((r) => r.commandLine.endsWith(token)));
    console.log(`  the started program recorded: ${record.commandLine}`);
    await Show(session, kSites.refused, program, `refused-${kind}`);
    const refused = session.Records().filter(
        (r) => r.commandLine.endsWith(`refused-${kind}`));
    console.log(refused.length ? "  a program was started for a refused page"
                               : "  (nothing was started for it)");
  } finally {
    await session.Close();
  }
}
