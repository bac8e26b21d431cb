#include "TessarelPlugin.h"

#include <QIcon>

#include "tessarel/Tessarel.h"

TTessarelDesignerPlugin::TTessarelDesignerPlugin(QObject* parent) : QObject(parent) {}

QString TTessarelDesignerPlugin::name() const { return QStringLiteral("tessarel::TTessarel"); }

QString TTessarelDesignerPlugin::group() const { return QStringLiteral("Tessarel"); }

QString TTessarelDesignerPlugin::toolTip() const { return QStringLiteral("Formatted-text label"); }

QString TTessarelDesignerPlugin::whatsThis() const
{
    return QStringLiteral("A label whose caption is one line of mark-up: <b>, <i>, <u>, <sup>, <sub>, "
                          "<font size face color>, &#N; and \\frac{{numerator}{denominator}}.");
}

QString TTessarelDesignerPlugin::includeFile() const { return QStringLiteral("tessarel/Tessarel.h"); }

QIcon TTessarelDesignerPlugin::icon() const { return QIcon(QStringLiteral(":/tessarel-designer/tessarel.png")); }

bool TTessarelDesignerPlugin::isContainer() const { return false; }

QWidget* TTessarelDesignerPlugin::createWidget(QWidget* parent)
{
    auto* label = new tessarel::TTessarel(parent);
    // The label draws on the widget it is placed on; Designer's form and QUiLoader's
    // parent widget are that widget.
    if (parent)
        label->SetParent(parent);
    return label;
}

bool TTessarelDesignerPlugin::isInitialized() const { return FInitialized; }

void TTessarelDesignerPlugin::initialize(QDesignerFormEditorInterface*) { FInitialized = true; }

// A new label in a form, and how Designer edits its caption: plain text of one line,
// not translated (the caption is mark-up in the ANSI code page).
QString TTessarelDesignerPlugin::domXml() const
{
    return QStringLiteral(R"(<ui language="c++">
 <widget class="tessarel::TTessarel" name="tessarel">
  <property name="geometry">
   <rect><x>0</x><y>0</y><width>65</width><height>17</height></rect>
  </property>
  <property name="caption" stdset="0">
   <string notr="true">E=mc&lt;sup&gt;2&lt;/sup&gt;</string>
  </property>
 </widget>
 <customwidgets>
  <customwidget>
   <class>tessarel::TTessarel</class>
   <extends>QWidget</extends>
   <header location="global">tessarel/Tessarel.h</header>
   <propertyspecifications>
    <stringpropertyspecification name="caption" notr="true" type="singleline"/>
    <stringpropertyspecification name="fontName" notr="true" type="singleline"/>
   </propertyspecifications>
  </customwidget>
 </customwidgets>
</ui>
)");
}
