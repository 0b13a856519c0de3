// A JSON file the DJ picked (a theme, a settings export), read on the page
// before anything is sent: a file over the limit is not even read, and text
// that is not JSON never reaches the server. Callers say in their own words
// what the file should have been.
export const JSON_FILE_LIMIT_BYTES = 1024 * 1024;

// Answers {document} with the parsed file, or {problem} naming why the page
// refuses it: "too_large" (over JSON_FILE_LIMIT_BYTES) or "not_json".
export async function readJsonFile(file) {
  if (file.size > JSON_FILE_LIMIT_BYTES) return { problem: "too_large" };
  const text = await file.text();
  try {
    return { document: JSON.parse(text) };
  } catch {
    return { problem: "not_json" };
  }
}
