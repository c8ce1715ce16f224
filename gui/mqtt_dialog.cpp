/*
 * A dialog for editing the MQTT publishing settings. Its fields start from the given settings, and
 * Settings reads them back trimmed. accept keeps the dialog open and shows the text from Problem
 * while the settings are invalid.
 */
#include "gui/mqtt_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/dialog_buttons.h"
#include "gui/qt_text.h"
#include "publish/broker_url.h"

namespace zuz::gui {
namespace {

// Trimmed, so an address made only of spaces counts as empty, which means no publishing.
std::string S(const QString& text) {
    return text.trimmed().toStdString();
}

}  // namespace

MqttDialog::MqttDialog(const publish::MqttSettings& settings, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(kMqttDialogTitle));
    auto* form = new QFormLayout;
    url_ = new QLineEdit(Q(settings.url));
    url_->setObjectName("url");
    url_->setPlaceholderText("mqtt://host:1883  /  mqtts://host:8883");
    ca_ = new QLineEdit(Q(settings.caFile));
    ca_->setObjectName("ca");
    auth_ = new QLineEdit(Q(settings.authFile));
    auth_->setObjectName("auth");
    topic_ = new QLineEdit(Q(settings.topicPrefix));
    topic_->setObjectName("topic");
    topic_->setPlaceholderText(Q(publish::DefaultTopicPrefix()));
    discovery_ = new QCheckBox(QString::fromUtf8("Home Assistant自动发现"));
    discovery_->setObjectName("discovery");
    discovery_->setChecked(settings.discovery);
    form->addRow(QString::fromUtf8("服务器地址"), url_);
    form->addRow(QString::fromUtf8("CA证书文件"), ca_);
    form->addRow(QString::fromUtf8("账号文件"), auth_);
    form->addRow(QString::fromUtf8("主题前缀"), topic_);
    form->addRow(QString(), discovery_);
    problem_ = ProblemLabel();
    QDialogButtonBox* buttons = OkCancelButtons(*this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(
        new QLabel(QString::fromUtf8("地址留空则不发布；账号文件第一行为用户名，第二行为密码")));
    layout->addWidget(problem_);
    layout->addWidget(buttons);
}

publish::MqttSettings MqttDialog::Settings() const {
    return {S(url_->text()), S(ca_->text()), S(auth_->text()), S(topic_->text()),
            discovery_->isChecked()};
}

QString MqttDialog::Problem() const {
    const publish::MqttSettings s = Settings();
    // With no address nothing is published, so the other fields are not checked.
    if (s.url.empty()) return {};
    // A truthy result from ParseBrokerUrl is taken as a failed parse; address is only scratch
    // space here.
    if (publish::BrokerAddress address; publish::ParseBrokerUrl(s.url, address))
        return QString::fromUtf8("服务器地址无效");
    if (publish::CaFileWithoutTls(s)) return QString::fromUtf8("CA证书只用于mqtts://地址");
    // An empty prefix is accepted; the placeholder shows the default prefix.
    if (!s.topicPrefix.empty() && !publish::IsUsableTopicPrefix(s.topicPrefix))
        return QString::fromUtf8("主题前缀无效");
    return {};
}

void MqttDialog::accept() {
    const QString problem = Problem();
    // Setting an empty text also clears a problem shown earlier.
    problem_->setText(problem);
    if (problem.isEmpty()) QDialog::accept();
}

}  // namespace zuz::gui
