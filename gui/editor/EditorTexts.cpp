/*
 * Finds an interface text by row number and language in a fixed table. The result points at a
 * string literal, so callers neither free nor modify it. Placeholders such as %s and %.3f are
 * returned unfilled and have to match across a row's three columns.
 */
#include "EditorTexts.h"

namespace {

struct Row {
    // Identifies the row whatever its position, so numbers may have gaps.
    int number;
    const char* english;
    const char* french;
    const char* japanese;
};

const Row kRows[] = {
    {8, "Yes", "Oui", "はい"},
    {9, "No", "Non", "いいえ"},
    {11, "reload", "recharger", "reload"},
    {12, "import", "importer", "インポート"},
    {13, "export", "exporter", "export"},
    {14, "empty", "vider", "empty"},
    {15, "save", "sauvegarder", "保存"},
    {16, "save as template", "sauvegarder défaut", "デフォルト設定として保存"},
    {17, "load", "charger", "開く"},
    {18, "You have the latest version", "Vous avez la dernière version", "最新バージョンをお使いです"},
    {19, "A new version is available (%.3f), would you like to download it?",
     "Une nouvelle version est disponible (%.3f), voulez-vous la télécharger ?",
     "新しいバージョン (%.3f) があります。ダウンロードしますか?"},
    {28, "Please select file", "Veuillez choisir un fichier", "ファイルを選択してください"},
    {29, "load castine preset", "charger preset castine", "vexa presetを開く"},
    {30, "save castinex", "sauvegarder castinex", "vexaxを保存"},
    {31, "save castinep", "sauvegarder castinep", "vexapを保存"},
    {32, "Any Type (*.*)", "Tous les fichiers (*.*)", "Any Type (*.*)"},
    {33, "\"%s\" already exists. Do you want to replace it?\nReplacing it will overwrite its current contents.",
     "\"%s\" existe déjà. Souhaitez-vous remplacer ce fichier?\nLe remplacement changera le contenu du fichier.",
     "\"%s\" は既に存在します。置き換えますか?\n置き換えると現在の内容は上書きされます。"},
    {34, "%s File", "Fichier %s", "%s File"},
};

} // namespace

const char* editorText(int row, int32_t language)
{
    // The first match wins. Row 12 gives "importer" for language 2 and "import" for language 7.
    for (const Row& r : kRows)
        if (r.number == row)
            return language == 2 ? r.french : language == 3 ? r.japanese : r.english;
    // Row 10, for example, ends here; the pointer is never null.
    return "";
}
