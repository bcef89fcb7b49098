// The window's download settings: the dialog behind the "Settings" link,
// and the next download following what it saved.
#include "app/App.h"
#include "app/gui/SettingsDialog.h"
#include "app/gui/VellicorFrm.h"

#include "tests/app/gui/TestApplication.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "tests/ui/gui/QtTestApp.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

namespace quenloft {
namespace {

using testing::PressKey;
using testing::ReadFileBytes;
using testing::ScriptedAnswer;
using testing::ScriptedServer;
using testing::TempDir;
using testing::WaitUntil;

class SettingsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { testing::Application(); }
  void SetUp() override
  {
    ::setenv("XDG_CONFIG_HOME", Config.Path().c_str(), 1);
    Lifetime = std::make_unique<TAppLifetime>();
    App->SetInstallTracked(true);
    Form = std::make_unique<TVellicorForm>();
    Form->show();
  }
  void TearDown() override
  {
    Form.reset();
    Lifetime.reset();
  }

  // Opens the dialog as a user does, with a click on the link.
  QPointer<TSettingsDialog> OpenByClick()
  {
    QTest::mouseClick(Form->lblSettings, Qt::LeftButton);
    QCoreApplication::processEvents();
    return Form->findChild<TSettingsDialog*>();
  }
  // Sets the three fields and presses OK; true when the dialog went.
  bool Save(const std::string& Proxy, int Retries, bool Resume)
  {
    QPointer<TSettingsDialog> Dialog = OpenByClick();
    if (!Dialog)
      return false;
    Dialog->edtProxy->setText(QString::fromStdString(Proxy));
    Dialog->seRetries->setValue(Retries);
    Dialog->cbResume->setChecked(Resume);
    QTest::mouseClick(Dialog->btnOK, Qt::LeftButton);
    return WaitUntil([&Dialog] { return Dialog.isNull(); });
  }
  // Starts a download of URL into the output folder and waits for its end.
  bool Download(const std::string& URL)
  {
    Form->edtPath->setText(QString::fromStdString(Files.Folder()));
    Form->edtURL->setText(QString::fromStdString(URL));
    // The retries in this test wait a millisecond per second of delay.
    Form->Downloader().RetrySecond = std::chrono::milliseconds(1);
    PressKey(*Form->edtURL, Qt::Key_Return);
    return WaitUntil([this] { return !Form->Scanning() && !Form->btnDownload->isHidden(); }, 20000);
  }

  TempDir Config;
  TempDir Files;
  std::unique_ptr<TAppLifetime> Lifetime;
  std::unique_ptr<TVellicorForm> Form;
};

TEST_F(SettingsTest, TheDialogStartsFromTheDefaultsRefusesAProxyItCannotUseAndCancelKeepsTheStore)
{
  QPointer<TSettingsDialog> Dialog = OpenByClick();
  ASSERT_TRUE(Dialog);
  EXPECT_TRUE(Dialog->isModal());
  EXPECT_EQ(Dialog->edtProxy->text(), QString());
  EXPECT_EQ(Dialog->seRetries->value(), 2);
  EXPECT_FALSE(Dialog->cbResume->isChecked()) << "continuing partial downloads is off by default";
  const char* Unusable[] = {"socks5://127.0.0.1:1080", "http://user:secret@127.0.0.1:70000", "http://:8080"};
  for (const char* Proxy : Unusable) {
    Dialog->edtProxy->setText(QString::fromLatin1(Proxy));
    QTest::mouseClick(Dialog->btnOK, Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(Dialog) << Proxy << ": OK closed the dialog";
    EXPECT_TRUE(Dialog->lblError->isVisible()) << Proxy;
    EXPECT_FALSE(Dialog->lblError->text().contains(QStringLiteral("secret"))) << Proxy;
  }
  Dialog->seRetries->setValue(7);
  QTest::mouseClick(Dialog->btnCancel, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&Dialog] { return Dialog.isNull(); }));
  EXPECT_EQ(App->GetProxy(), "");
  EXPECT_EQ(App->GetRetries(), 2);
  EXPECT_FALSE(App->GetResume());
}

// The proxy is a scripted server: the movie's own host (127.0.0.2, port 9)
// is never reached. The first download is cut with retries off and
// continuing on; the second, with one retry, gets a 503 and then finishes
// the partial file with a range request. A dialog opened again shows what
// was saved.
TEST_F(SettingsTest, TheNextDownloadUsesTheProxyRetriesAndContinuingSetInTheWindow)
{
  const std::string Body = "FWS\x0A" + std::string(16, 'm');
  ScriptedServer Proxy(ScriptedServer::Replay(std::vector<ScriptedAnswer>{
      {.Bytes = "HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nContent-Length: 20\r\n\r\n" + Body.substr(0, 8),
       .CloseAfter = true},
      {.Bytes = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"},
      {.Bytes = "HTTP/1.1 206 Partial Content\r\nETag: \"v1\"\r\nContent-Range: bytes 8-19/20\r\n"
                "Content-Length: 12\r\n\r\n" +
                Body.substr(8)}}));
  const std::string Movie = "http://127.0.0.2:9/movie.swf";

  ASSERT_TRUE(Save(Proxy.Url("/"), 0, true));
  ASSERT_TRUE(Download(Movie));
  EXPECT_EQ(Form->Rows().ImageIndex(0), tsFailed);
  EXPECT_EQ(ReadFileBytes(Files.Folder() + "movie.swf"), Body.substr(0, 8));
  ASSERT_EQ(Proxy.Requests().size(), 1u) << "retries were off";
  EXPECT_EQ(Proxy.Requests()[0].rfind("GET " + Movie + " HTTP/1.1\r\n", 0), 0u) << Proxy.Requests()[0];

  ASSERT_TRUE(Save(Proxy.Url("/"), 1, true));
  ASSERT_TRUE(Download(Movie));
  EXPECT_EQ(Form->Rows().ImageIndex(0), tsDone);
  EXPECT_EQ(ReadFileBytes(Files.Folder() + "movie.swf"), Body);
  ASSERT_EQ(Proxy.Requests().size(), 3u);
  EXPECT_NE(Proxy.Requests()[2].find("\r\nRange: bytes=8-\r\n"), std::string::npos) << Proxy.Requests()[2];

  QPointer<TSettingsDialog> Dialog = OpenByClick();
  ASSERT_TRUE(Dialog);
  EXPECT_EQ(Dialog->edtProxy->text().toStdString(), Proxy.Url("/"));
  EXPECT_EQ(Dialog->seRetries->value(), 1);
  EXPECT_TRUE(Dialog->cbResume->isChecked());
  Dialog->close();
}

} // namespace
} // namespace quenloft
