// designer_plugin PLUGIN PICTURE.png: what Qt Designer does with the plugin. Loads it, reads
// its widget box entry, makes a label on a form as Designer does, edits it through the
// properties Designer shows, saves a picture of the form and lists the label.
#include <QApplication>
#include <QDomDocument>
#include <QIcon>
#include <QMetaProperty>
#include <QPluginLoader>
#include <QWidget>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <cstdio>

#include "Grab.h"

namespace {

int Fail(const char* what)
{
    std::fprintf(stderr, "designer_plugin: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3)
        return Fail("usage: designer_plugin PLUGIN PICTURE.png");
    QPluginLoader loader(QString::fromLocal8Bit(argv[1]));
    auto* plugin = qobject_cast<QDesignerCustomWidgetInterface*>(loader.instance());
    // A library of several widgets offers them as a collection: the label is one of them.
    if (auto* collection = qobject_cast<QDesignerCustomWidgetCollectionInterface*>(loader.instance())) {
        for (QDesignerCustomWidgetInterface* entry : collection->customWidgets())
            if (entry->name() == "tessarel::TTessarel")
                plugin = entry;
    }
    if (!plugin) {
        std::fprintf(stderr, "designer_plugin: %s\n", qPrintable(loader.errorString()));
        return 1;
    }
    if (plugin->name() != "tessarel::TTessarel" || plugin->group() != "Tessarel" || plugin->isContainer())
        return Fail("the widget box entry is not tessarel::TTessarel in the group Tessarel");
    if (plugin->icon().isNull() || plugin->icon().availableSizes().isEmpty())
        return Fail("the widget box entry has no icon");
    if (plugin->includeFile() != "tessarel/Tessarel.h")
        return Fail("uic would include another header than tessarel/Tessarel.h");
    QDomDocument dom;
    if (!dom.setContent(plugin->domXml()))
        return Fail("domXml is no XML");
    const QDomElement widget = dom.documentElement().firstChildElement("widget");
    if (widget.attribute("class") != plugin->name())
        return Fail("domXml makes a widget of another class");

    QWidget form;
    form.resize(300, 160);
    QWidget* label = plugin->createWidget(&form);
    if (!label || label->parentWidget() != &form)
        return Fail("createWidget gave no label on the form");
    // Designer writes the class name of the widget's meta-object into the .ui file.
    if (QString::fromLatin1(label->metaObject()->className()) != plugin->name())
        return Fail("the label's meta-object has another class name: Designer would save that one");
    for (const char* name : {"caption", "fontName", "fontSize", "fontStyle", "color", "transparent", "autoSize"}) {
        const int index = label->metaObject()->indexOfProperty(name);
        if (index < 0 || !label->metaObject()->property(index).isWritable() ||
            !label->metaObject()->property(index).isDesignable()) {
            std::fprintf(stderr, "designer_plugin: no property %s to edit\n", name);
            return 1;
        }
    }
    // Edited as in Designer's property editor: each change shows at once.
    label->setGeometry(10, 10, 65, 17);
    label->setProperty("color", 0x00ffff);
    label->setProperty("fontSize", 14);
    label->setProperty("caption", QString::fromUtf8(R"(<b>x</b><sup>2</sup> = \frac{{1}{2}})"));
    if (label->property("fontSize").toInt() != 14 || label->property("color").toInt() != 0x00ffff)
        return Fail("the font size or colour did not take");
    // A second one, transparent over the form and of a fixed size.
    QWidget* fixed = plugin->createWidget(&form);
    fixed->setProperty("autoSize", false);
    fixed->setGeometry(10, 120, 200, 30);
    fixed->setProperty("color", 0x00ffff);
    fixed->setProperty("transparent", true);
    fixed->setProperty("fontStyle", 1);
    fixed->setProperty("caption", QString::fromUtf8("Формула: <i>E</i> = <i>mc</i><sup>2</sup>"));
    if (!fixed->property("transparent").toBool() || fixed->property("autoSize").toBool() ||
        fixed->property("fontStyle").toInt() != 1)
        return Fail("transparency, auto-size or the font style did not take");
    return ShowAndGrab(form, QString::fromLocal8Bit(argv[2]));
}
