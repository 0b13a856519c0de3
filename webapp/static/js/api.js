// The one door to Velmora's JSON API. Every view calls through here, so a
// failure always arrives as an ApiError whose message can be shown to the DJ
// unchanged and whose `code` a view may branch on (spotify_auth, no_cache,
// service_disabled_beta, crate_exists, serato_running, drive_unmounted, ...).

export const OFFLINE_MESSAGE =
  "Velmora isn't answering. Check that the app is still running, then try again.";

export class ApiError extends Error {
  constructor(message, { status = 0, code = "", body = null } = {}) {
    super(message);
    this.name = "ApiError";
    this.status = status;  // 0 when no answer arrived at all
    this.code = code;      // the server's machine-readable token, or "offline" / "bad_answer"
    this.body = body;      // the whole JSON answer when there was one
  }
}

function withQuery(path, query) {
  if (!query) return path;
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(query)) {
    if (value === undefined || value === null) continue;
    params.set(key, String(value));
  }
  const text = params.toString();
  return text ? `${path}?${text}` : path;
}

// Sends one request and answers the parsed JSON object. Throws ApiError for a
// failure answer, an answer that is not JSON, or no answer at all.
export async function api(path, { method = "GET", body, query, signal } = {}) {
  const init = { method, headers: { Accept: "application/json" }, signal };
  if (body !== undefined) {
    init.headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(withQuery(path, query), init);
  } catch (err) {
    if (err && err.name === "AbortError") throw err;
    throw new ApiError(OFFLINE_MESSAGE, { code: "offline" });
  }
  let data = null;
  const text = await response.text().catch(() => "");
  try {
    data = text ? JSON.parse(text) : null;
  } catch {
    data = null;
  }
  const isObject = data !== null && typeof data === "object" && !Array.isArray(data);
  if (!response.ok || !isObject || data.ok === false) {
    if (isObject && typeof data.error === "string" && data.error) {
      throw new ApiError(data.error, { status: response.status, code: data.code || "", body: data });
    }
    const plain = text && text.length < 200 && !/[<>]/.test(text) ? `: ${text.trim()}` : "";
    throw new ApiError(`Velmora answered with an unexpected error (HTTP ${response.status}${plain}).`,
                       { status: response.status, code: "bad_answer", body: isObject ? data : null });
  }
  return data;
}

export const get = (path, query, options = {}) => api(path, { ...options, query });
export const post = (path, body = {}, options = {}) => api(path, { ...options, method: "POST", body });
export const put = (path, body = {}, options = {}) => api(path, { ...options, method: "PUT", body });
export const del = (path, body, options = {}) => api(path, { ...options, method: "DELETE", body });

// The text to show for any failure a view catches.
export function messageOf(err) {
  if (err instanceof ApiError) return err.message;
  return "Something went wrong in this page. Reload it and try again.";
}
