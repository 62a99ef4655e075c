// The web-service client against the local stand-in: requestJson's rules, the public GET, the device id, and
// the account token kept in the keyring (asked once, moved out of the stored record, gone with the account).
import { describe, expect, it } from "vitest";
import { accountToken, deviceId, getPublic, requestJson, SIGN_IN_FIRST } from "../src/account/client";
import { readStoredAuth } from "../src/account/auth";
import { forgetAccountToken, keepAccountToken, tokenMissing } from "../src/account/token";
import { freshModuleState } from "../src/store/moduleState";
import { bridge } from "./fakeBridge";
import type { FakeAnswer } from "./fakes/service";
import { USER, withFakeService } from "./fakes/withService";

const fake = withFakeService();

/** Signed in as a desktop that linked earlier: the user stored, the token in the keyring. */
function linked(token = fake.service.signIn(USER)) {
  localStorage.setItem("pagelin.desktop.auth", JSON.stringify({ user: USER }));
  fake.keyring.held.set("account.token", token);
  return token;
}

describe("requestJson", () => {
  it("sends nothing without a token", async () => {
    await expect(requestJson("/api/progress")).rejects.toThrow(SIGN_IN_FIRST);
    localStorage.setItem("pagelin.desktop.auth", JSON.stringify({ user: USER }));
    await expect(requestJson("/api/progress")).rejects.toThrow(SIGN_IN_FIRST); // the keyring holds none
    expect(fake.service.log).toEqual([]);
  });

  it.each<[string, FakeAnswer, unknown]>([
    ["the parsed body", { body: { entries: { "t:a": { read: 2 } } } }, { entries: { "t:a": { read: 2 } } }],
    ["null for 204", { status: 204 }, null],
    [
      "the service's detail",
      { status: 409, body: { detail: "That code was used already." } },
      "That code was used already.",
    ],
    ["the status without a detail", { status: 500, body: { error: "boom" } }, "HTTP 500"],
    ["the status when the body is not JSON", { status: 502, raw: "<html>Bad gateway</html>" }, "HTTP 502"],
    ["an empty detail as no detail", { status: 403, body: { detail: "" } }, "HTTP 403"],
  ])("answers %s", async (_, answer, expected) => {
    linked();
    fake.service.script("GET /api/thing", answer);
    const got = requestJson("/api/thing");
    if (typeof expected === "string") await expect(got).rejects.toThrow(new Error(expected));
    else await expect(got).resolves.toEqual(expected);
  });

  it("fails with the parser's error on a 200 that is not JSON", async () => {
    linked();
    fake.service.script("GET /api/thing", { raw: "not json" });
    await expect(requestJson("/api/thing")).rejects.toThrow(SyntaxError);
  });

  it("carries the bearer token and JSON, the caller's headers winning", async () => {
    const token = linked();
    await requestJson("/api/follows", {
      method: "PUT",
      body: JSON.stringify({ ids: ["7"] }),
      headers: { "Content-Type": "application/merge-patch+json", "X-Extra": "1" },
    });
    const [sent] = fake.service.requests("PUT /api/follows");
    expect(sent.headers.authorization).toBe(`Bearer ${token}`);
    expect(sent.headers["content-type"]).toBe("application/merge-patch+json");
    expect(sent.headers["x-extra"]).toBe("1");
    expect(sent.body).toEqual({ ids: ["7"] });
  });

  it("keeps a token the service refuses: its sentence until the user signs out", async () => {
    linked("stale-token");
    for (let i = 0; i < 2; i++)
      await expect(requestJson("/api/progress")).rejects.toThrow("Your session has ended. Sign in again.");
    expect(await accountToken()).toBe("stale-token");
  });
});

describe("getPublic", () => {
  it("asks for JSON, with the token only when there is one", async () => {
    fake.service.route("GET /api/news", () => ({ body: [] }));
    expect((await getPublic("/api/news")).status).toBe(200);
    const token = linked();
    freshModuleState();
    await getPublic("/api/news");
    const [anonymous, signed] = fake.service.requests("GET /api/news");
    expect(anonymous.headers.accept).toBe("application/json");
    expect(anonymous.headers.authorization).toBeUndefined();
    expect(signed.headers.authorization).toBe(`Bearer ${token}`);
  });
});

describe("the account token", () => {
  const secretCalls = () => bridge.calls.filter((c) => c.cmd.startsWith("secret_")).map((c) => c.cmd);

  it("is asked of the keyring once, then answered from memory", async () => {
    const token = linked();
    const answers = await Promise.all([accountToken(), accountToken(), accountToken()]);
    expect(answers).toEqual([token, token, token]);
    expect(await accountToken()).toBe(token);
    expect(secretCalls()).toEqual(["secret_get"]);
  });

  it("moves a token found in plain text into the keyring, once", async () => {
    localStorage.setItem("pagelin.desktop.auth", JSON.stringify({ token: "plain-1", user: USER }));
    expect(await accountToken()).toBe("plain-1");
    expect(fake.keyring.held.get("account.token")).toBe("plain-1");
    expect(localStorage.getItem("pagelin.desktop.auth")).not.toContain("plain-1");
    expect(readStoredAuth().user).toEqual(USER);
    freshModuleState(); // the next start reads it from the keyring
    expect(await accountToken()).toBe("plain-1");
    expect(secretCalls()).toEqual(["secret_set", "secret_get"]);
  });

  it("never leaves a plain token behind, even without a keyring", async () => {
    fake.keyring.open = false;
    localStorage.setItem("pagelin.desktop.auth", JSON.stringify({ token: "plain-2", user: USER }));
    expect(await accountToken()).toBe("plain-2"); // the back end keeps it for this run
    expect(localStorage.getItem("pagelin.desktop.auth")).not.toContain("plain-2");
  });

  it.each([
    ["damaged JSON", "{not json"],
    ["a list", "[]"],
    ["a user without an id", JSON.stringify({ user: { name: "x" } })],
    ["a token without a user", JSON.stringify({ token: "t" })],
  ])("reads %s as signed out, without asking the keyring", async (_, stored) => {
    localStorage.setItem("pagelin.desktop.auth", stored);
    expect(readStoredAuth().user).toBeNull();
    expect(await accountToken()).toBe("");
    expect(secretCalls()).toEqual([]);
  });

  it("tells a keyring without the token from one that can't be read", async () => {
    localStorage.setItem("pagelin.desktop.auth", JSON.stringify({ user: USER }));
    fake.keyring.open = false;
    expect(await accountToken()).toBe("");
    expect(tokenMissing()).toBe(false);
    fake.keyring.open = true; // unlocked: asked again
    expect(await accountToken()).toBe("");
    expect(tokenMissing()).toBe(true);
    expect(secretCalls()).toEqual(["secret_get", "secret_get"]);
  });

  it("is replaced by a new link and forgotten at sign-out", async () => {
    linked("old");
    expect(await keepAccountToken("new")).toBeNull();
    expect(await accountToken()).toBe("new");
    expect(fake.keyring.held.get("account.token")).toBe("new");
    fake.keyring.open = false;
    expect(await keepAccountToken("newer")).toBe(
      "No keyring is available, so Pagelin keeps this only until it closes.",
    );
    expect(await accountToken()).toBe("newer");
    fake.keyring.open = true;
    await forgetAccountToken();
    expect(fake.keyring.held.has("account.token")).toBe(false);
    expect(await accountToken()).toBe("");
  });
});

describe("deviceId", () => {
  it("asks once per page load and answers an empty id for any failure", async () => {
    bridge.reply("device_id", "a".repeat(64));
    expect(await deviceId()).toBe("a".repeat(64));
    bridge.reply("device_id", "b".repeat(64));
    expect(await deviceId()).toBe("a".repeat(64));
    expect(bridge.callsOf("device_id")).toHaveLength(1);
    for (const broken of [() => Promise.reject("boom"), () => 42, () => null]) {
      freshModuleState();
      bridge.on("device_id", broken);
      expect(await deviceId()).toBe("");
    }
  });
});
