// A certificate authority made for one test run, and a server certificate it
// issued for the test sites. Nothing outside the run's own folder trusts it:
// the browsers learn it through NSS databases under the run's HOME.
import {execFileSync} from "node:child_process";
import {mkdirSync, writeFileSync} from "node:fs";
import {join} from "node:path";

function Openssl(args, cwd) {
  execFileSync("openssl", args, {cwd, stdio : [ "ignore", "ignore", "pipe" ]});
}

// Makes ca.pem, site.pem and site.key in DIR for the given DNS names.
export function MakeCertificates(dir, names) {
  const ec =
      [ "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes" ];
  Openssl(
      [
        "req", "-x509", ...ec, "-keyout", "ca.key", "-out", "ca.pem", "-days",
        "7", "-subj", "/CN=Palomir browser tests CA", "-addext",
        "basicConstraints=critical,CA:TRUE", "-addext",
        "keyUsage=critical,keyCertSign,cRLSign"
      ],
      dir);
  Openssl(
      [
        "req", ...ec, "-keyout", "site.key", "-out", "site.csr", "-subj",
        `/CN=${names[0]}`
      ],
      dir);
  writeFileSync(
      join(dir, "site.ext"),
      `subjectAltName=${names.map((n) => `DNS:${n}`).join(",")}\n` +
          "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
  Openssl(
      [
        "x509", "-req", "-in", "site.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "site.pem", "-days", "7", "-extfile",
        "site.ext"
      ],
      dir);
  return {
    ca : join(dir, "ca.pem"),
    cert : join(dir, "site.pem"),
    key : join(dir, "site.key")
  };
}

// An NSS database in DB (made when missing) that trusts CA for web sites.
export function TrustInNssDb(db, ca) {
  mkdirSync(db, {recursive : true});
  execFileSync("certutil", [ "-N", "-d", `sql:${db}`, "--empty-password" ],
               {stdio : "ignore"});
  execFileSync("certutil",
               [
                 "-A", "-d", `sql:${db}`, "-n", "Palomir browser tests CA",
                 "-t", "C,,", "-i", ca
               ],
               {stdio : [ "ignore", "ignore", "pipe" ]});
}
