// STAND-IN until U9
// The check items of a "KV01CheckButtons" element: only each item's place, value and
// exclusive switch are kept, for a group that draws nothing yet.
#include "XMLGUIEditorBase.h"

#include <tinyxml.h>

void XMLGUIEditorBase::readCheckItems(const TiXmlElement& element, std::vector<KV01CheckItem>& items)
{
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (child->ValueStr() != "OptionItem")
            continue;
        StyleList list;
        collectStyles(*child, list);
        KV01CheckItem item;
        item.rect = readRect(*child, list);
        getStyledIntAttribute(*child, list, "value", item.value);
        int exclusive = 0;
        getStyledIntAttribute(*child, list, "exclusive", exclusive);
        item.exclusive = exclusive == 1;
        items.push_back(item);
    }
}
