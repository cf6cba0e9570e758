// Words of the skin bitmaps in the six interface languages.
#include "texts.h"

#include <QStringList>

#include <cstring>

namespace skinbuilder {

// The index here is the language number, 0 to 5, which also picks the column in kWords and the
// case in fontFor. The three must keep one order: moving a folder alone would put one language's
// words and font into another's folder. As it stands 0 gives skin_ko and 5 gives skin_es.
const char* const kSkinFolders[kLanguageCount] = {"skin_ko",    "skin_en", "skin_zh_tw",
                                                  "skin_zh_cn", "skin_ru", "skin_es"};

namespace {

// One row per word. The key is held apart from the English text in t[1], so the English wording
// can change while callers go on asking by the same key.
struct Entry {
    const char* en;
    // More than six texts will not compile, but fewer will: the missing ones at the end become
    // null pointers, which QString::fromUtf8 turns into an empty string. A new row therefore needs
    // all six, in this order.
    const char* t[kLanguageCount]; // ko, en, zh-TW, zh-CN, ru, es
};

// Keys must be unique, because word() takes the first match and would never reach a second row
// with the same key. Near twins such as "Channel 1" and "1 Channel" are separate keys with
// separate translations. The file has to stay in UTF-8, since word() decodes the texts as such.
const Entry kWords[] = {
    {"Driving", {"주행", "Driving", "行車", "行车", "Вождение", "Conducción"}},
    {"Video", {"영상", "Video", "影像", "影像", "Видео", "Vídeo"}},
    {"Parking", {"주차", "Parking", "停車", "停车", "Парковка", "Aparcamiento"}},
    {"System", {"시스템", "System", "系統", "系统", "Система", "Sistema"}},
    {"Viewer", {"뷰어", "Viewer", "檢視器", "查看器", "Просмотр", "Visor"}},
    {"Save & Close",
     {"저장 후 닫기", "Save & Close", "儲存並關閉", "保存并关闭", "Сохранить", "Guardar y salir"}},
    {"Save", {"저장", "Save", "儲存", "保存", "Применить", "Guardar"}},
    {"Export", {"내보내기", "Export", "匯出", "导出", "Экспорт", "Exportar"}},
    {"Import", {"가져오기", "Import", "匯入", "导入", "Импорт", "Importar"}},
    {"Defaults", {"기본값", "Defaults", "預設值", "默认值", "Сброс", "Predeterminado"}},
    {"Close", {"닫기", "Close", "關閉", "关闭", "Закрыть", "Cerrar"}},
    {"Set Clock", {"시계 설정", "Set Clock", "設定時鐘", "设置时钟", "Часы", "Ajustar reloj"}},
    {"Settings", {"설정", "Settings", "設定", "设置", "Настройки", "Configuración"}},
    {"Map", {"지도", "Map", "地圖", "地图", "Карта", "Mapa"}},
    {"G-Sensor", {"G센서", "G-Sensor", "G感應器", "G传感器", "G-датчик", "Sensor G"}},
    {"Defog", {"안개 제거", "Defog", "除霧", "除雾", "Удаление дымки", "Desempañar"}},
    {"Channel 1", {"채널 1", "Channel 1", "頻道 1", "通道 1", "Канал 1", "Canal 1"}},
    {"Channel 2", {"채널 2", "Channel 2", "頻道 2", "通道 2", "Канал 2", "Canal 2"}},
    {"Strength", {"강도", "Strength", "強度", "强度", "Сила", "Intensidad"}},
    {"Playlist", {"재생 목록", "Playlist", "播放清單", "播放列表", "Список", "Lista"}},
    {"Driving Mode Accelerator",
     {"주행 충격 감도", "Driving Mode Accelerator", "行車碰撞感應", "行车碰撞灵敏度",
      "Датчик удара (езда)", "Impacto (conducción)"}},
    {"Recording Mode",
     {"녹화 모드", "Recording Mode", "錄影模式", "录像模式", "Режим записи", "Modo de grabación"}},
    {"Driving Mode Frame",
     {"주행 프레임", "Driving Mode Frame", "行車影格率", "行车帧率", "Кадры (езда)",
      "Fotogramas (conducción)"}},
    {"LDWS",
     {"차선 이탈 경고", "LDWS", "車道偏離警示", "车道偏离警示", "Контроль полосы",
      "Aviso de carril"}},
    {"Sharpness", {"선명도", "Sharpness", "銳利度", "锐度", "Резкость", "Nitidez"}},
    {"Night Bright",
     {"야간 밝기", "Night Bright", "夜間亮度", "夜间亮度", "Яркость ночью", "Brillo nocturno"}},
    {"Reverse", {"화면 반전", "Reverse", "畫面翻轉", "画面翻转", "Переворот", "Inversión"}},
    {"Bit rate", {"비트레이트", "Bit rate", "位元率", "码率", "Битрейт", "Tasa de bits"}},
    {"Parking Mode Frame",
     {"주차 프레임", "Parking Mode Frame", "停車影格率", "停车帧率", "Кадры (парковка)",
      "Fotogramas (aparc.)"}},
    {"Parking Accelerator",
     {"주차 충격 감도", "Parking Accelerator", "停車碰撞感應", "停车碰撞灵敏度", "Удар (парковка)",
      "Impacto (aparc.)"}},
    {"Parking Motion",
     {"주차 동작 감지", "Parking Motion", "停車移動偵測", "停车移动侦测", "Движение (парковка)",
      "Movimiento (aparc.)"}},
    {"ACC Time",
     {"주차 녹화 시간", "ACC Time", "停車錄影時間", "停车录像时间", "Время ACC", "Tiempo ACC"}},
    {"GPS On Parking Mode",
     {"주차 중 GPS", "GPS On Parking Mode", "停車時 GPS", "停车时 GPS", "GPS при парковке",
      "GPS en aparcamiento"}},
    {"DPC SET",
     {"저전압 차단", "DPC SET", "低電壓保護", "低电压保护", "Защита АКБ", "Protección batería"}},
    {"DPC type",
     {"차단 방식", "DPC type", "保護方式", "保护方式", "Тип защиты", "Tipo de protección"}},
    {"Language", {"언어", "Language", "語言", "语言", "Язык", "Idioma"}},
    {"GPS Speed Display",
     {"GPS 속도 표시", "GPS Speed Display", "GPS 速度顯示", "GPS 速度显示", "Скорость GPS",
      "Velocidad GPS"}},
    {"MIC Volume",
     {"마이크 음량", "MIC Volume", "麥克風音量", "麦克风音量", "Громкость микрофона",
      "Volumen micrófono"}},
    {"Speaker Volume",
     {"스피커 음량", "Speaker Volume", "喇叭音量", "扬声器音量", "Громкость", "Volumen altavoz"}},
    {"Time zone", {"표준 시간대", "Time zone", "時區", "时区", "Часовой пояс", "Zona horaria"}},
    {"Local Time",
     {"현재 시각", "Local Time", "本地時間", "本地时间", "Местное время", "Hora local"}},
    {"Screen Saver Time",
     {"화면 보호기", "Screen Saver Time", "螢幕保護", "屏幕保护", "Заставка", "Salvapantallas"}},
    {"PIP Mode", {"PIP 모드", "PIP Mode", "子母畫面", "画中画", "Режим PIP", "Modo PIP"}},
    {"Memory Partition",
     {"메모리 분할", "Memory Partition", "記憶體分割", "存储分区", "Разделы памяти",
      "Partición memoria"}},
    {"Partition Territory",
     {"분할 비율", "Partition Territory", "分割比例", "分区比例", "Доля раздела", "Proporción"}},
    {"Speed Unit",
     {"속도 단위", "Speed Unit", "速度單位", "速度单位", "Единица скорости",
      "Unidad de velocidad"}},
    {"Channels", {"채널 수", "Channels", "頻道數", "通道数", "Каналы", "Canales"}},
    {"One-Channel Display",
     {"1채널 화면", "One-Channel Display", "單頻道顯示", "单通道显示", "Один канал",
      "Vista de un canal"}},
    {"Display", {"화면", "Display", "顯示", "显示", "Экран", "Pantalla"}},
    {"Off", {"끔", "Off", "關", "关", "Выкл", "No"}},
    {"On", {"켬", "On", "開", "开", "Вкл", "Sí"}},
    {"Low", {"낮음", "Low", "低", "低", "Низк.", "Bajo"}},
    {"Middle", {"보통", "Middle", "中", "中", "Средн.", "Medio"}},
    {"High", {"높음", "High", "高", "高", "Высок.", "Alto"}},
    {"Mirror", {"좌우", "Mirror", "鏡像", "镜像", "Зеркало", "Espejo"}},
    {"Flip", {"상하", "Flip", "翻轉", "翻转", "Поворот", "Volteo"}},
    {"Standard", {"표준", "Standard", "標準", "标准", "Стандарт", "Estándar"}},
    {"Always", {"상시", "Always", "常時", "常时", "Всегда", "Siempre"}},
    {"Level 1", {"1단계", "Level 1", "等級 1", "等级 1", "Уровень 1", "Nivel 1"}},
    {"Level 2", {"2단계", "Level 2", "等級 2", "等级 2", "Уровень 2", "Nivel 2"}},
    {"1 min", {"1분", "1 min", "1 分", "1 分", "1 мин", "1 min"}},
    {"3 min", {"3분", "3 min", "3 分", "3 分", "3 мин", "3 min"}},
    {"English", {"영어", "English", "英文", "英语", "Английский", "Inglés"}},
    {"Full", {"전체", "Full", "全螢幕", "全屏", "Растянуть", "Completo"}},
    {"1 Channel", {"1채널", "1 Channel", "1 頻道", "1 通道", "1 канал", "1 canal"}},
    {"2 Channels", {"2채널", "2 Channels", "2 頻道", "2 通道", "2 канала", "2 canales"}},
    {"Front", {"전방", "Front", "前鏡頭", "前镜头", "Перед", "Delantera"}},
    {"Rear", {"후방", "Rear", "後鏡頭", "后镜头", "Зад", "Trasera"}},
};

} // namespace

// Compares the whole key, case included, row by row. word(4, "Save") finds the "Save" row and
// returns its fifth text, "Применить", while "save" matches nothing and comes back unchanged. lang
// is used directly as an array index, so it must be 0 to 5, and english must not be null.
QString word(int lang, const char* english) {
    for (const auto& e : kWords)
        if (std::strcmp(e.en, english) == 0) return QString::fromUtf8(e.t[lang]);
    // Text without a row passes through as it is. A mistyped key therefore raises no error; it
    // shows up as the same English text in every language.
    return QString::fromUtf8(english);
}

// Builds an ordered family list: Qt takes the first family it finds and turns to the later ones
// for glyphs that one lacks.
QFont fontFor(int lang, int pixelSize, bool bold) {
    QFont font;
    QStringList families;
    // Korean and the two Chinese scripts share many Han code points but draw them differently, so
    // the face, not the text, decides the regional shape. That is why 0, 2 and 3 each name their
    // own Noto face first.
    switch (lang) {
    case 0:
        families = {"Noto Sans CJK KR", "DejaVu Sans"};
        break;
    case 2:
        families = {"Noto Sans CJK TC", "DejaVu Sans"};
        break;
    case 3:
        families = {"Noto Sans CJK SC", "DejaVu Sans"};
        break;
    // Takes 1, 4 and 5, and also any number outside the known range, so unlike word() this
    // function accepts every lang. The CJK face stands second, for characters that DejaVu Sans
    // does not have.
    default:
        families = {"DejaVu Sans", "Noto Sans CJK SC"};
        break;
    }
    font.setFamilies(families);
    // A size in pixels does not depend on the screen's resolution, as a size in points would, so
    // text keeps its proportion to the bitmap it is drawn into. Qt ignores a size of zero or less
    // with a warning.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    // Full hinting fits the strokes to the pixel grid, which matters most at small sizes. It is a
    // preference, which the platform's font engine may not follow.
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

} // namespace skinbuilder
