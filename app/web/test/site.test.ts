// The product site's host is named to the user only when the build was given a real one.
import { describe, expect, it } from "vitest";
import { configuredHost } from "../src/transport/site";

describe("configuredHost", () => {
  it.each([
    ["www.pagelin.invalid", null],
    ["accounts.PAGELIN.INVALID", null],
    ["invalid", null],
    ["", null],
    ["  ", null],
    ["www.example.org", "www.example.org"],
    ["invalid.example.org", "invalid.example.org"],
    ["localhost:8080", "localhost:8080"],
  ])("%j gives %j", (host, expected) => {
    expect(configuredHost(host)).toBe(expected);
  });
});
