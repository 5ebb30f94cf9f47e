// The preset database's tables and the two tag vocabularies written into a new file.
// Vocabulary ids are the row order below (1-based); presets and the browser use them
// as tag ids, so the order never changes.
#pragma once

#include <array>
#include <cstddef>

namespace tessiv::Vexa::schema {

// Run once, inside the creation transaction. No AUTOINCREMENT: ids are row ids.
inline constexpr const char* kCreateTables =
    "CREATE TABLE database_information(id INTEGER NOT NULL, name TEXT NOT NULL, valueI INTEGER, valuesS TEXT, "
    "PRIMARY KEY(id), UNIQUE(name));"
    "CREATE TABLE product(id INTEGER NOT NULL, name TEXT NOT NULL, vendor TEXT NOT NULL, version INTEGER, "
    "productid INTEGER, PRIMARY KEY(id), UNIQUE(name));"
    "CREATE TABLE bank_preset(id INTEGER NOT NULL, name TEXT NOT NULL, subname TEXT, subsubname TEXT, "
    "version INTEGER, bankid INTEGER, PRIMARY KEY(id), UNIQUE(name, subname, subsubname));"
    "CREATE TABLE soundtype(id INTEGER NOT NULL, name TEXT NOT NULL, subname TEXT, subsubname TEXT, "
    "PRIMARY KEY(id), UNIQUE(name, subname, subsubname));"
    "CREATE TABLE attribute(id INTEGER NOT NULL, name TEXT NOT NULL, PRIMARY KEY(id), UNIQUE(name));"
    "CREATE TABLE preset(id INTEGER NOT NULL, name TEXT NOT NULL, author TEXT, comment TEXT, factory INTEGER, "
    "filepath TEXT, version INTEGER, PRIMARY KEY(id));"
    "CREATE TABLE preset_product(preset_id INTEGER NOT NULL REFERENCES preset(id) ON UPDATE CASCADE ON DELETE "
    "CASCADE, product_id INTEGER NOT NULL REFERENCES product(id) ON UPDATE CASCADE ON DELETE CASCADE, "
    "PRIMARY KEY(preset_id, product_id));"
    "CREATE TABLE preset_bank(preset_id INTEGER NOT NULL REFERENCES preset(id) ON UPDATE CASCADE ON DELETE "
    "CASCADE, bank_preset_id INTEGER NOT NULL REFERENCES bank_preset(id) ON UPDATE CASCADE ON DELETE CASCADE, "
    "PRIMARY KEY(preset_id, bank_preset_id));"
    "CREATE TABLE preset_soundtype(preset_id INTEGER NOT NULL REFERENCES preset(id) ON UPDATE CASCADE ON DELETE "
    "CASCADE, soundtype_id INTEGER NOT NULL REFERENCES soundtype(id) ON UPDATE CASCADE ON DELETE CASCADE, "
    "PRIMARY KEY(preset_id, soundtype_id));"
    "CREATE TABLE preset_attribute(preset_id INTEGER NOT NULL REFERENCES preset(id) ON UPDATE CASCADE ON DELETE "
    "CASCADE, attribute_id INTEGER NOT NULL REFERENCES attribute(id) ON UPDATE CASCADE ON DELETE CASCADE, "
    "PRIMARY KEY(preset_id, attribute_id));"
    "CREATE TABLE preset_scanningoperation(id INTEGER NOT NULL, operation INTEGER, varI INTEGER, varS TEXT, "
    "PRIMARY KEY(id));";

// Made on every start that can write (IF NOT EXISTS), so older files get it too.
inline constexpr const char* kCreateIndexes = "CREATE INDEX IF NOT EXISTS preset_filepath ON preset(filepath)";

// The names repeat the CREATE TABLE statements above, in the same order, so a table added or
// renamed there has to be changed here as well. The referenced tables come before the link tables:
// preset_product follows preset and product. The size is written out: a twelfth name does not
// compile until 11 is raised, while a name removed without lowering it leaves a null pointer at
// the end for code that walks the list.
inline constexpr std::array<const char*, 11> kTables = {
    "database_information", "product", "bank_preset", "soundtype", "attribute", "preset",
    "preset_product", "preset_bank", "preset_soundtype", "preset_attribute", "preset_scanningoperation"};

// The id is the index plus one: "Additive" at index 0 is 1, "FM" at index 4 is 5 and "N/A" at
// index 19 is 20. Existing files hold these numbers in preset_attribute, so a name inserted in the
// middle would give later ids another meaning. A new name therefore goes after "N/A", with the
// size raised to 21. The table requires unique names, so none may appear twice.
inline constexpr std::array<const char*, 20> kAttributes = {
    "Additive", "Arpeggiated", "Chord", "Dry", "FM", "Glide/Pitch Mod", "Granular", "Long Release",
    "Long/Evolving", "Monophonic", "Percussive", "Physical Model", "Processed", "Sample-based",
    "Sequence/Loop", "Slow Attack", "Surround", "Synthetic", "Tempo-synced", "N/A"};

// A category's own row has no subcategory; its subcategories follow it.
struct SoundTypeCategory {
    // The category takes an id of its own, ahead of its subcategories, even when it has none, as
    // with "N/A".
    const char* name;
    // Slots without a name are null: "Bass" has 10 names, so indexes 10 to 17 are null.
    // "Multitrack" uses all 18 and has no null after its last name, so a loop must stop at the end
    // of the array as well as at a null. A longer category needs a larger size here, which adds
    // null slots to the others and changes no id.
    std::array<const char*, 18> subnames; // null-terminated early
};

// Ids run on through categories and subcategories together. "Bass" is 1 and its 10 subcategories
// are 2 to 11; "Bowed Strings" is 12 with 13 to 18; "Brass" is 19, which makes "French Horn" 21. A
// subcategory added to "Bass" would thus move each id from 12 upwards, and presets already linked
// through preset_soundtype would show the wrong sound type. Additions keep the old ids only when
// they come after the final "N/A".
inline constexpr SoundTypeCategory kSoundTypes[] = {
    {"Bass", {"Analog Bass", "Bass Line", "Digital Bass", "Distorted Bass", "Fingered Bass", "Fretless Bass",
              "Picked Bass", "Slapped Bass", "Sub Bass", "Upright Bass"}},
    {"Bowed Strings", {"Cello", "Double Bass", "String Ensemble", "Synth Strings", "Viola", "Violin"}},
    {"Brass", {"Brass Ensemble", "French Horn", "Synthetic Brass", "Trombone", "Trumpet", "Tuba"}},
    {"Drums", {"Acoustic Drum Kit", "Analog Drum Kit", "Closed Hihat", "Cymbal", "Digital Drum Kit",
               "Drum Pattern", "Kick Drum", "Open Hihat", "Ride", "Sliced Drum Loop", "Snare Drum", "Tom",
               "Urban Drum Kit", "Vinyl Drum Kit"}},
    {"Flute", {"Airy Flute", "Concert Flute", "Didgeridoo", "Pan Pipe", "Synthetic Flute", "Whistle"}},
    {"Guitar", {"Acoustic Guitar", "Classical Guitar", "Clean E-Guitar", "Digital Guitar", "Distorted E-Guitar",
                "Jazz Guitar"}},
    {"Mallet Instruments", {"Bell", "Celesta", "Chime", "Glockenspiel", "Gong", "Marimba", "Other Mallet",
                            "Vibraphone", "Xylophone"}},
    {"Multitrack", {"Ambient/Electronica", "Avantgarde", "Dance/Trance", "Drum&Bass/Breaks", "Ethnic/World",
                    "Film Music", "Folk/Country", "Funk/Soul", "HipHop/Downbeat", "House", "Industrial", "Jazz",
                    "Latin/Afro-Cuban", "Orchestral/Classical", "Pop", "Reggae/Dub", "Rock", "Techno/Electro"}},
    {"Organ", {"Accordion", "Digital Organ", "Electric Organ", "Other Organ", "Pipe Organ", "Reed Organ"}},
    {"Percussion", {"Acoustic Perc Kit", "Bongo", "Clap", "Conga", "Cowbell", "Other Percussion",
                    "Percussion Loop", "Shaker", "Small Metal", "Synthetic perc Kit", "Timpani", "Wooden"}},
    {"Piano/Keys", {"Clavinet", "Digital Piano", "Electric Piano", "Grand Piano", "Harpsichord",
                    "Other Piano/Keys", "Upright Piano"}},
    {"Plucked Strings", {"Banjo", "Harp", "Koto", "Mandolin", "Other Plucked Strings", "Sitar"}},
    {"Reed Instruments", {"Bag Pipe", "Bassoon", "Clarinet", "Harmonica", "Melodica", "Oboe", "Saxophone",
                          "Synthetic Reed", "Wind Ensemble"}},
    {"Sound Effects", {"Big & Bad", "Machines", "Metal", "Nature", "Noise", "Orchestra", "Other FX", "Shots",
                       "Vinyl", "Water"}},
    {"Soundscapes", {"Ambivalent", "Destructive", "Gloomy", "Heavenly", "Hypnotizing", "Insanity", "Peaceful",
                     "Wind & Noise"}},
    {"Synth Lead", {"Classic Mono Lead", "Classic Poly Lead", "Dirty Lead", "Huge Lead", "Other Lead",
                    "Soft Lead", "Sync Lead", "Vox Lead"}},
    // Not alphabetical; ids depend on this order.
    {"Synth Misc", {"Classic Synth", "FX Synth", "Melodic Sequences", "Other Sequences", "Sweeps & Swells",
                    "Stabs & Hits", "Percussive Synth"}},
    {"Synth Pad", {"Airy Pad", "Basic Pad", "Bright Pad", "Chime Pad", "Chord Pad", "Deep Pad", "Dirty Pad",
                   "Evolving Pad", "Layered Pad", "Other Pad"}},
    {"Vocal", {"Female Choir", "Male Choir", "Mixed Choir", "Solo Voice", "Synth Choir", "Vocoded"}},
    {"N/A", {}},
};

} // namespace tessiv::Vexa::schema
