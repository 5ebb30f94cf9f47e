// Controller rules of a child element: the rule attributes ("controller", "rule" with
// "rule_d1"/"rule_d2" or "rule_s1"/"rule_s2", or "rule_list" with "rule_dlist" or
// "rule_slist") handed as they are to the container's rule store; or "acting", which the
// editor evaluates by the slot's acting rules.
#include "XMLGUIEditor.h"

#include "CDrawShape.h"
#include "VisibilityContainer.h"

#include <TVK/Strings.h>

namespace {

struct Numbers {
    bool given = false;
    double v1 = 0, v2 = 0;
};

template <typename Target>
void addRule(VisibilityBase& holder, Target* target, const std::string& controller, const std::string& ruleText,
             const Numbers& numbers, const std::string* s1, const std::string* s2)
{
    if (numbers.given) {
        holder.addValueRule(target, controller, ruleText, numbers.v1, numbers.v2);
    } else if (s1 || s2) {
        holder.addTextRule(target, controller, ruleText, s1 ? *s1 : std::string(), s2 ? *s2 : std::string());
    }
}

template <typename Target>
void addListRule(VisibilityBase& holder, Target* target, const std::string& controller, const std::string& ruleText,
                 const std::string* dlist, const std::string* slist)
{
    if (dlist) {
        std::vector<std::string> parts;
        splitString(*dlist, ";", parts);
        std::vector<double> numbers;
        for (const std::string& part : parts) {
            double v = 0;
            if (stringToDouble(part.c_str(), &v))
                numbers.push_back(v);
        }
        // "rule_slist" stays unread even when no number parses.
        if (!numbers.empty())
            holder.addValueListRule(target, controller, ruleText, numbers);
    } else if (slist) {
        std::vector<std::string> parts;
        splitString(*slist, ";", parts);
        if (!parts.empty())
            holder.addTextListRule(target, controller, ruleText, parts);
    }
}

} // namespace

void XMLGUIEditor::readControllerRule(const TiXmlElement& element, const StyleList& styles, VisibilityBase& holder,
                                      CView* view, CDrawShape* shape)
{
    // A view that follows the acting rules takes no controller rule: one rule decides.
    if (const std::string* acting = view ? getStyledAttribute(element, styles, "acting") : nullptr) {
        addActingView(view, *acting, getStyledAttribute(element, styles, "cause"));
        return;
    }
    const std::string* controller = getStyledAttribute(element, styles, "controller");
    if (!controller || (!view && !shape))
        return;
    auto get = [&](const char* name) { return getStyledAttribute(element, styles, name); };
    if (const std::string* rule = get("rule")) {
        Numbers numbers;
        numbers.given = get("rule_d1") || get("rule_d2");
        getStyledDoubleAttribute(element, styles, "rule_d1", numbers.v1);
        getStyledDoubleAttribute(element, styles, "rule_d2", numbers.v2);
        const std::string *s1 = get("rule_s1"), *s2 = get("rule_s2");
        if (view)
            addRule(holder, view, *controller, *rule, numbers, s1, s2);
        else
            addRule(holder, shape, *controller, *rule, numbers, s1, s2);
    } else if (const std::string* list = get("rule_list")) {
        const std::string *dlist = get("rule_dlist"), *slist = get("rule_slist");
        if (view)
            addListRule(holder, view, *controller, *list, dlist, slist);
        else
            addListRule(holder, shape, *controller, *list, dlist, slist);
    }
}
