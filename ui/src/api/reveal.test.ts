import { beforeEach, describe, expect, it, vi } from "vitest";
import { revealPath } from "./reveal";

const api = vi.hoisted(() => ({ reveal: vi.fn() }));
const toast = vi.hoisted(() => ({ error: vi.fn() }));
vi.mock("./api", () => ({ api }));
vi.mock("sonner", () => ({ toast }));

beforeEach(() => vi.clearAllMocks());

describe("revealPath", () => {
  it("reveals quietly, and shows a failure as a toast with the error text", async () => {
    api.reveal.mockResolvedValue(null);
    await revealPath("/home/me/.claude");
    expect(api.reveal).toHaveBeenCalledWith("/home/me/.claude");
    expect(toast.error).not.toHaveBeenCalled();

    api.reveal.mockRejectedValue("no file manager answers");
    await revealPath("/gone");
    expect(toast.error).toHaveBeenCalledWith("Could not reveal the path", { description: "no file manager answers" });
  });
});
