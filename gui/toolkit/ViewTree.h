// One line per view of a tree: two spaces per depth, class, rectangle,
// visible/hidden, active/inactive, then whatever `extra` adds for the view.
#pragma once

#include <functional>
#include <ostream>
#include <string>

class CView;

void dumpViewTree(CView* root, std::ostream& out, const std::function<std::string(CView*)>& extra = nullptr);
// The most derived toolkit class name the view answers to.
const char* viewClassName(CView* view);
