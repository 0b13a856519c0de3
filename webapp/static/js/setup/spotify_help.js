// What the services step tells a DJ about Spotify credentials: a value that
// cannot be one (Spotify's client ids and secrets are 32 hexadecimal
// characters), and a failed connection test in plain words, the technical
// text kept for a closer look.

const SHAPE = /^[0-9a-f]{32}$/i;

// "" when `value` (trimmed) has the shape of a Spotify client id or secret,
// or is empty (the step says what is missing); else what is wrong with it.
export function credentialShapeProblem(value, what) {
  const text = String(value || "").trim();
  if (!text || SHAPE.test(text)) return "";
  if (/\s/.test(text)) return `The ${what} has a space in it: copy it again without spaces.`;
  if (text.length !== 32) {
    return `A Spotify ${what} is 32 characters long; this one has ${text.length}. Copy it again from Spotify's developer dashboard.`;
  }
  return `A Spotify ${what} holds only the digits 0–9 and the letters a–f. Copy it again from Spotify's developer dashboard.`;
}

// A plain sentence for a failed test, from the server's error text: no
// network, Spotify refusing the id or secret, Spotify busy or down.
export function plainSpotifyFailure(message) {
  const text = String(message || "");
  if (/missing client id or secret/i.test(text)) return "Fill in both the Client ID and the Client Secret, then test again.";
  if (/invalid client secret/i.test(text)) {
    return "Spotify knows this Client ID but not this Client Secret. Copy the secret again from your app's page in Spotify's developer dashboard.";
  }
  if (/invalid_client|invalid client|answered 40[01]/i.test(text)) {
    return "Spotify does not know this Client ID and Client Secret. Copy both again from your app's page in Spotify's developer dashboard.";
  }
  if (/answered 429|rate limit|too many/i.test(text)) return "Spotify is getting too many requests just now. Wait a minute, then test again.";
  if (/answered 5\d\d/i.test(text)) return "Spotify's service is having trouble right now. Try again in a few minutes.";
  if (/resolve|connect|timed? ?out|timeout|network|unreachable|refused|ssl|tls|certificate|host/i.test(text)) {
    return "Velmora could not reach Spotify. Check that this computer is online, then test again.";
  }
  return "Spotify did not accept these credentials.";
}
