#pragma once
// On a scrolling page the mouse wheel moves the page. A slider, spin box or combo box that the pointer happens to
// be over as the page scrolls past never takes the turn (and never changes, or saves, its value by it); the
// keyboard and the mouse still set them.

class QScrollArea;

namespace page_wheel {

// Makes `page` scroll with every wheel turn over its value controls, present and future.
void scrollsPage(QScrollArea* page);

}  // namespace page_wheel
