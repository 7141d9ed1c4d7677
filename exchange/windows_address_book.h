#pragma once

#include <QString>

// Entries of a Windows Address Book file as 26 flat texts. The library that
// reads such files exists only on Windows: here `Open` and `OpenAddressBook`
// raise EZarvoError with UnavailableOnThisSystemText(), so the contact import
// and export report a failed run.
class TWab
{
public:
    ~TWab() { Close(); }

    bool Active() const { return FActive; }
    void SetActive(bool value)
    {
        if (value)
            Open();
        else
            Close();
    }
    bool Eof() const { return FEof; }
    QString FileName;
    int RecordCount() const { return 0; }

    QString Nickname, FirstName, SecondName, LastName, DisplayName, CellPhone, Pager, EMail, Homepage,
        HomeStreet, HomePostCode, HomeCity, HomeProvince, HomeCountry, HomePhone, HomeFax, FirmName,
        Department, WorkStreet, WorkPostCode, WorkCity, WorkProvince, WorkCountry, WorkPhone, WorkFax,
        Comment;

    void Open();
    void OpenAddressBook();
    void Close() { FActive = false; }
    void First() {}
    void Next() {}
    void AddEntry();

    // Whether the address-book library can be used on this system.
    static bool Available() { return false; }

private:
    bool FActive = false;
    bool FEof = true;
};
