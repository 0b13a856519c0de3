// Invented names for the corpus: artists from made-up syllables, titles from
// ordinary words (none that a version marker, a featuring credit, a "by" line
// or a heading of a pasted list would react to; the scenarios that need such
// words write them on purpose).
#include "tests/tools/match_corpus_build.h"

#include <algorithm>
#include <cctype>

namespace velmora::match_corpus::corpus_build {

namespace {

const std::vector<std::string> SYLLABLES = {
    "ka", "lo", "mi", "ra", "ven", "tor", "sa", "li", "mo", "ne", "da", "ri", "zu", "bel", "an", "vo",
    "el", "vi", "qua", "ser", "phe", "nox", "ly", "ar", "cor", "di", "us", "ma", "ja", "ro", "ten", "ga",
    "shi", "ru", "te", "fa", "zo", "mer", "kin", "ta", "ul", "bra", "no", "vel", "is", "dre", "ko", "nai"};

const std::vector<std::string> FIRST_NAMES = {
    "Mara", "Tovin", "Elsa", "Kiro", "Nadia", "Oren", "Lysa", "Bram", "Sefa", "Ines", "Dario", "Juno",
    "Kaia", "Milo", "Rhea", "Teo", "Vera", "Zane", "Ayla", "Corin", "Dela", "Emre", "Faye", "Ilse",
    "Joss", "Lior", "Nell", "Pia", "Rune", "Sami", "Tamsin", "Ulla", "Wren", "Yara", "Ziv", "Anouk"};

const std::vector<std::string> WORDS = {
    "Lanterns", "Golden", "Midnight", "Velvet", "River", "Summer", "Neon", "Paper", "Glass", "Honey",
    "Thunder", "Ocean", "Silver", "Echo", "Gravity", "Horizon", "Wildfire", "Shadows", "Morning", "Sunset",
    "Diamond", "Harbor", "Satellite", "Wonder", "Heartbeat", "Closer", "Higher", "Runaway", "Stranger",
    "Fever", "Mirror", "Paradise", "Starlight", "Moonlight", "Electric", "Gold", "Rain", "Fire", "Heart",
    "Dreams", "Lights", "City", "Tonight", "Forever", "Young", "Wild", "Blue", "Water", "Girl", "Sky",
    "Island", "Magic", "Rhythm", "Groove", "Freedom", "Storm", "Kiss", "Tears", "Sugar", "Crystal",
    "Cherry", "Butterfly", "Rocket", "Atlas", "Compass", "Orbit", "Voltage", "Marble", "Meadow", "Canyon",
    "Lemonade", "Saturday", "Weekend", "Avenue", "Boulevard", "Carousel", "Cascade", "Comet", "Ember",
    "Falcon", "Gemini", "Halo", "Ivory", "Jasmine", "Kaleidoscope", "Lullaby", "Mango", "Nova", "Opal",
    "Pearl", "Quartz", "Ribbon", "Saffron", "Tango", "Velour", "Whisper", "Zephyr", "Bloom", "Breeze",
    "Cinnamon", "Daydream", "Firefly", "Gasoline", "Hurricane", "Jungle", "Lightning", "Mercury",
    "Nectar", "Oasis", "Pilot", "Rebel", "Signal", "Tidal", "Undertow", "Vapor", "Wishing", "Yellow"};

const std::vector<std::string> SMALL_WORDS = {"Me", "You", "My", "Your", "On", "In", "The", "Of", "Up", "Down",
                                              "All", "No", "Don't", "Ain't", "Let", "Go", "We"};

std::string capitalised(std::string word) {
    if (!word.empty()) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    return word;
}

}  // namespace

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Builder::invented_word() {
    std::string word;
    for (std::size_t n = 2 + pick(2); n > 0; --n) word += one_of(SYLLABLES);
    return capitalised(word);
}

std::string Builder::fresh_artist() {
    for (;;) {
        std::string name;
        switch (pick(10)) {
            case 0: name = "The " + invented_word() + "s"; break;
            case 1: name = "DJ " + invented_word(); break;
            case 2: name = invented_word(); break;
            case 3: name = invented_word() + " & " + invented_word(); break;
            default: name = one_of(FIRST_NAMES) + " " + invented_word(); break;
        }
        if (used_artists_.insert(lower(name)).second) return name;
    }
}

std::string Builder::fresh_title(bool allow_long) {
    for (;;) {
        std::string title;
        switch (pick(allow_long ? 6 : 3)) {
            case 0: title = one_of(WORDS); break;
            case 1:
            case 2: title = one_of(WORDS) + " " + one_of(WORDS); break;
            case 3: title = one_of(SMALL_WORDS) + " " + one_of(WORDS); break;
            case 4: title = one_of(WORDS) + " " + one_of(SMALL_WORDS) + " " + one_of(WORDS); break;
            default: title = invented_word() + " " + one_of(WORDS); break;
        }
        if (used_titles_.insert(lower(title)).second) return title;
    }
}

std::string Builder::remixer() {
    // Remixers are artists too; they share the name space.
    std::string name;
    do name = pick(3) == 0 ? "DJ " + invented_word() : invented_word();
    while (!used_artists_.insert(lower(name)).second);
    return name;
}

std::string Builder::isrc() {
    // Country, registrant, year, then a serial of five digits.
    const std::string serial = std::to_string(100000 + ++isrc_serial_).substr(1);
    return "QZVLM" + std::to_string(10 + pick(15)) + serial;
}

}  // namespace velmora::match_corpus::corpus_build
